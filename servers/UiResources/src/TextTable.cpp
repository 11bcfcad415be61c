/*
 * Reads the two-language source table and turns it into the pack entries of one language.
 * ParseTextTable splits and checks the lines and yields rows whose texts are already unescaped;
 * TableToEntries then picks one language per row and only at that point opens the binary files.
 * Rows keep their line number so that an unreadable file can still be reported with its place in
 * the table.
 */
#include "UiResources/TextTable.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/text.h"

namespace UiResources {

namespace {

// Keeps empty fields, so n tabs give n + 1 fields and the result has at least one; the parser
// relies on this when it reads fields[0] unchecked.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw CTextTableError("text table line " + std::to_string(line) + ": " + what);
}

std::uint32_t ParseId(const std::string& text, int line) {
  // Ten digits are enough for the largest id, 4294967295, and keep the sum below far inside 64
  // bits. Leading zeros are accepted: "007" is id 7.
  if (text.empty() || text.size() > 10) Fail(line, "bad id \"" + text + "\"");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Fail(line, "bad id \"" + text + "\"");
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) Fail(line, "id out of range \"" + text + "\"");
  return static_cast<std::uint32_t>(value);
}

std::vector<std::uint8_t> ReadBinaryFile(const std::filesystem::path& path, int line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(line, "cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string UnescapeTableText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to pair with and is copied as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    const char next = text[i + 1];
    switch (next) {
      case 'n': out.push_back('\n'); ++i; break;
      case 'r': out.push_back('\r'); ++i; break;
      case 't': out.push_back('\t'); ++i; break;
      // Both backslashes are consumed together, so two backslashes and an n give one backslash and
      // an n, not a line feed.
      case '\\': out.push_back('\\'); ++i; break;
      // The index does not skip the next character here; the following pass copies it.
      default: out.push_back('\\'); break;
    }
  }
  return out;
}

std::vector<CTextTableRow> ParseTextTable(const std::string& content) {
  std::vector<CTextTableRow> rows;
  std::set<std::uint32_t> seen;
  std::istringstream in(content);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline removes only the line feed, so a table with CRLF line ends would otherwise leave a
    // carriage return in the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = SplitTabs(line);
    CTextTableRow row;
    row.line = number;
    row.id = ParseId(fields[0], number);
    // The second field alone decides the form of the row: an '@' at the start of the English text
    // of a text entry is plain text.
    if (fields.size() >= 2 && !fields[1].empty() && fields[1][0] == '@') {
      if (fields.size() > 3) Fail(number, "a binary entry takes one or two files");
      row.binary = true;
      row.japanese = fields[1].substr(1);
      // With a single file both languages use it; a third field replaces the English one below.
      row.english = row.japanese;
      if (fields.size() == 3) {
        if (fields[2].empty() || fields[2][0] != '@') Fail(number, "the English file needs '@'");
        row.english = fields[2].substr(1);
      }
      if (row.japanese.empty() || row.english.empty()) Fail(number, "empty file name");
    } else {
      if (fields.size() != 3) Fail(number, "a text entry takes an id and two texts");
      row.japanese = UnescapeTableText(fields[1]);
      row.english = UnescapeTableText(fields[2]);
    }
    // Compared as numbers, so "7" and "007" clash although they are spelled differently.
    if (!seen.insert(row.id).second) Fail(number, "id " + fields[0] + " given twice");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<CTextTableRow> ReadTextTable(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CTextTableError("cannot read text table " + path.string());
  std::ostringstream content;
  // An empty file leaves the stream without content and gives a table with no rows, not an error.
  content << in.rdbuf();
  return ParseTextTable(content.str());
}

std::vector<CPackEntry> TableToEntries(const std::vector<CTextTableRow>& rows,
                                       PackLanguage language,
                                       const std::filesystem::path& folder) {
  std::vector<CPackEntry> entries;
  entries.reserve(rows.size());
  for (const CTextTableRow& row : rows) {
    const std::string& value = language == PackLanguage::Japanese ? row.japanese : row.english;
    if (row.binary)
      entries.push_back(CPackEntry::Binary(row.id, ReadBinaryFile(folder / value, row.line)));
    else
      entries.push_back(CPackEntry::Text(row.id, platform::Utf8ToUtf16(value)));
  }
  return entries;
}

}  // namespace UiResources
