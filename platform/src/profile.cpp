/*
 * Reads and edits settings files made of sections and key=value entries. Load turns the bytes into
 * a list of classified lines that keep their stored text; the readers search that list by index,
 * and the writers change it inside Modify, which stores the whole file again through Serialise and
 * ReplaceFile. Nothing is cached, so each call reads the file afresh. Writers queue on a lock of
 * the folder, while readers take no lock and rely on the rename to see either the old or the new
 * file. Names match without regard to ASCII case, and the first match wins.
 */
#include "platform/profile.h"

#include "platform/text.h"
#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

namespace fs = std::filesystem;

// CR and LF are not blanks here; Wtoi tests for them itself.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f'; }

// The result points into the caller's text, which must outlive it. Text of blanks alone gives an
// empty view.
std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Folds A to Z only, whatever the locale, so accented letters match only in the same case.
wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  // Folding maps one character to one character, so texts of different length cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// One line of a settings file as stored (without its line break) and what it means.
struct Line {
  // kOther covers blank lines, comments and lines that do not parse; they stay in the list so that
  // a rewrite keeps them.
  enum Kind { kOther, kSection, kEntry };
  // The only part Serialise writes. A change to name or value alone would not reach the file.
  std::string raw;
  Kind kind = kOther;
  std::wstring name;   // section or key name
  std::wstring value;  // entry value
};

// Blanks around the parts are dropped, but those inside quotes stay: Key = " a " gives the name
// Key and the value a with one blank on each side.
Line Classify(std::string raw) {
  Line line;
  line.raw = std::move(raw);
  // The views below all point into this string, so it must live until name and value have been
  // copied into the line.
  const std::wstring wide = Utf8ToWide(line.raw);
  const std::wstring_view text = Trim(wide);
  // A semicolon starts a comment only at the front of a line: a=1;b has the value 1;b.
  if (text.empty() || text.front() == L';') return line;
  if (text.front() == L'[') {
    std::wstring_view name = text.substr(1);
    // Text after the bracket is ignored, and without a closing bracket the rest of the line is the
    // name.
    if (const auto close = name.find(L']'); close != std::wstring_view::npos)
      name = name.substr(0, close);
    line.kind = Line::kSection;
    line.name = Trim(name);
    return line;
  }
  // The first equals sign splits the line, so a=b=c is the key a with the value b=c.
  const auto equals = text.find(L'=');
  if (equals == std::wstring_view::npos) return line;
  const std::wstring_view key = Trim(text.substr(0, equals));
  if (key.empty()) return line;
  std::wstring_view value = Trim(text.substr(equals + 1));
  // Removes one matching pair of quotes. The size check keeps a lone quote from counting as both
  // ends.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  line.kind = Line::kEntry;
  line.name = key;
  line.value = value;
  return line;
}

// The byte order mark and line ending are remembered so that Serialise can put them back; the
// defaults serve a file that does not exist yet.
struct ProfileText {
  bool bom = false;
  std::string eol = "\n";
  std::vector<Line> lines;
};

// A regular file of at most kMaxProfileBytes: a FIFO or a device named like a settings file
// reads as a missing file instead of stalling the reader or filling memory.
std::optional<std::string> ReadBytes(const fs::path& file) {
  std::string bytes;
  if (ReadWholeFile(file, bytes, kMaxProfileBytes) != WholeFileStatus::Ok) return std::nullopt;
  return bytes;
}

ProfileText Parse(std::string_view bytes) {
  ProfileText text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text.bom = true;
    bytes.remove_prefix(3);
  }
  // The first line break decides the ending for the whole file, and Serialise writes it after each
  // line.
  if (const auto lf = bytes.find('\n'); lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r')
    text.eol = "\r\n";
  while (!bytes.empty()) {
    const auto lf = bytes.find('\n');
    // Without another LF this takes all that is left, so an unterminated last line still counts. A
    // final LF adds no empty line: "a\n" is one line.
    std::string_view raw = bytes.substr(0, lf);
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    text.lines.push_back(Classify(std::string(raw)));
  }
  return text;
}

std::optional<ProfileText> Load(const fs::path& file) {
  auto bytes = ReadBytes(file);
  if (!bytes) return std::nullopt;
  return Parse(*bytes);
}

// Index of the first section header with that name, or lines.size().
std::size_t FindSection(const ProfileText& text, std::wstring_view section) {
  // Classify stores names trimmed, so the wanted name has to be trimmed as well.
  const std::wstring_view wanted = Trim(section);
  for (std::size_t i = 0; i < text.lines.size(); ++i)
    if (text.lines[i].kind == Line::kSection && EqualNoCase(text.lines[i].name, wanted)) return i;
  return text.lines.size();
}

// One past the last line of the section whose header is at index header.
std::size_t SectionEnd(const ProfileText& text, std::size_t header) {
  // header must index a real line. The lines.size() of a failed FindSection would give one more
  // than that, so callers test for it first.
  std::size_t i = header + 1;
  while (i < text.lines.size() && text.lines[i].kind != Line::kSection) ++i;
  return i;
}

// Answers SectionEnd when the key is absent, which is what callers compare with. The index holds
// only until lines are inserted or erased.
std::size_t FindEntry(const ProfileText& text, std::size_t header, std::wstring_view key) {
  const std::wstring_view wanted = Trim(key);
  const std::size_t end = SectionEnd(text, header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (text.lines[i].kind == Line::kEntry && EqualNoCase(text.lines[i].name, wanted)) return i;
  return end;
}

// Each line gets an ending, so a file whose last line had none gains one.
std::string Serialise(const ProfileText& text) {
  std::string out;
  if (text.bom) out = "\xEF\xBB\xBF";
  for (const Line& line : text.lines) {
    out += line.raw;
    out += text.eol;
  }
  return out;
}

bool HasAny(std::wstring_view text, std::wstring_view characters) {
  return text.find_first_of(characters) != std::wstring_view::npos;
}

// The explicit length keeps the NUL in the set; a view built from the literal alone would stop
// before it.
const std::wstring_view kBreaks(L"\r\n\0", 3);

// One write may take only part of the bytes, so the loop goes on from where the last one stopped.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Closes a descriptor when it goes.
struct CFd {
  // -1 means nothing to close. A copy would close the same descriptor twice, so pass this by
  // reference.
  int fd = -1;
  ~CFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Replaces target with bytes: a new file in the same folder, flushed, then renamed over it.
bool ReplaceFile(const fs::path& target, const std::string& bytes, mode_t mode) {
  // For settings.ini the pattern is .settings.ini.XXXXXX. Sharing the folder keeps both names on
  // one file system, which rename needs.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp writes the name it chose into pattern, so from here on pattern is the path to rename
  // or unlink.
  CFd temp{::mkstemp(pattern.data())};
  if (temp.fd < 0) return false;
  // The flush precedes the rename so that a crash does not leave the target name on data that
  // never reached the disk.
  bool ok = ::fchmod(temp.fd, mode) == 0 && WriteAll(temp.fd, bytes) && ::fsync(temp.fd) == 0;
  // close stands left of && so that it runs even after a failure; the exchange keeps the
  // destructor from closing again.
  ok = ::close(std::exchange(temp.fd, -1)) == 0 && ok;
  if (ok) ok = ::rename(pattern.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(pattern.c_str());
  return ok;
}

// Runs change on the parsed file under the folder's writer lock and stores the result when
// change answers true. change answers false for "nothing to do".
template <class Change>
bool Modify(const fs::path& file, Change change) {
  std::error_code ec;
  fs::path target = file;
  // Renaming over a link would replace the link itself, so the file behind it becomes the target.
  // A dangling link fails here.
  if (fs::is_symlink(file, ec)) {
    target = fs::canonical(file, ec);
    if (ec) return false;
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The folder is locked, not the file, because each rename puts a new file under the name and a
  // lock on the old one would not stop the next writer. It is held until this function returns.
  CFd lock{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (lock.fd < 0) return false;
  while (::flock(lock.fd, LOCK_EX) != 0)
    if (errno != EINTR) return false;

  // A new file is open to its owner only; an existing one keeps its permission bits.
  mode_t mode = S_IRUSR | S_IWUSR;
  ProfileText text;
  struct stat info{};
  if (::stat(target.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return false;
    mode = info.st_mode & 07777;
    auto loaded = Load(target);
    // A file that exists but cannot be read must stop the change, or it would be replaced by the
    // new entry alone.
    if (!loaded) return false;
    text = std::move(*loaded);
  } else if (errno != ENOENT) {
    return false;
  }
  // Nothing to do counts as success and leaves the file unwritten.
  if (!change(text)) return true;
  return ReplaceFile(target, Serialise(text), mode);
}

// Going through Classify gives the line the name and value a later read would find.
Line MakeEntry(std::wstring_view key, std::wstring_view value) {
  std::wstring raw(key);
  raw += L'=';
  raw += value;
  return Classify(WideToUtf8(raw));
}

// Cuts text to at most units UTF-16 units, never inside a character.
std::wstring CutToUtf16Units(std::wstring text, std::size_t units) {
  // A character above 0xFFFF counts as two units. With units 2, an "a" followed by an emoji needs
  // 1 + 2, so only "a" is kept.
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t width = static_cast<std::uint32_t>(text[i]) > 0xFFFF ? 2 : 1;
    if (used + width > units) {
      text.resize(i);
      break;
    }
    used += width;
  }
  return text;
}

std::wstring IntText(std::int32_t value) { return Utf8ToWide(std::to_string(value)); }

}  // namespace

// Stops at the first character that is not a digit: " -12px" gives -12, and text without digits
// gives 0.
std::int32_t Wtoi(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && (IsBlank(text[i]) || text[i] == L'\r' || text[i] == L'\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Unsigned arithmetic wraps in a defined way: 4294967297 becomes 1. It also lets -2147483648
  // through without signed overflow.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - L'0');
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// Missing file, section and key all give nullopt, while a key with nothing after the equals sign
// gives an empty string.
std::optional<std::wstring> ReadProfileValue(const fs::path& file, std::wstring_view section,
                                             std::wstring_view key) {
  const auto text = Load(file);
  if (!text) return std::nullopt;
  const std::size_t header = FindSection(*text, section);
  if (header == text->lines.size()) return std::nullopt;
  const std::size_t entry = FindEntry(*text, header, key);
  if (entry == SectionEnd(*text, header)) return std::nullopt;
  return text->lines[entry].value;
}

// Names come in file order with repeats kept.
std::vector<std::wstring> ReadProfileSectionNames(const fs::path& file) {
  std::vector<std::wstring> names;
  if (const auto text = Load(file))
    for (const Line& line : text->lines)
      if (line.kind == Line::kSection) names.push_back(line.name);
  return names;
}

std::vector<std::wstring> ReadProfileKeyNames(const fs::path& file, std::wstring_view section) {
  std::vector<std::wstring> names;
  const auto text = Load(file);
  if (!text) return names;
  const std::size_t header = FindSection(*text, section);
  if (header == text->lines.size()) return names;
  const std::size_t end = SectionEnd(*text, header);
  for (std::size_t i = header + 1; i < end; ++i)
    if (text->lines[i].kind == Line::kEntry) names.push_back(text->lines[i].name);
  return names;
}

std::wstring GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                     std::wstring_view defaultValue, std::size_t bufferChars,
                                     const fs::path& file) {
  // Must come first, since bufferChars - 1 would wrap around for 0. The one character taken off is
  // room for a terminator: 6 leaves 5 units.
  if (bufferChars == 0) return {};
  std::wstring value;
  // A key that is present but empty counts as found, so the default is not used.
  if (auto found = ReadProfileValue(file, section, key)) {
    value = std::move(*found);
  } else {
    while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
    value = defaultValue;
  }
  return CutToUtf16Units(std::move(value), bufferChars - 1);
}

// The default serves only a missing value; a value that is not a number gives 0.
std::int32_t GetPrivateProfileInt(std::wstring_view section, std::wstring_view key,
                                  std::int32_t defaultValue, const fs::path& file) {
  const auto found = ReadProfileValue(file, section, key);
  return found ? Wtoi(*found) : defaultValue;
}

// No key removes the section, a key without a value removes that entry, and both together set it.
// Removing what is not there succeeds.
bool WritePrivateProfileString(std::wstring_view section, std::optional<std::wstring_view> key,
                               std::optional<std::wstring_view> value, const fs::path& file) {
  section = Trim(section);
  // A bracket would end the name early on the next read: a]b would come back as a.
  if (section.empty() || HasAny(section, kBreaks) || HasAny(section, L"]")) return false;
  if (key) {
    key = Trim(*key);
    // An equals sign would move the split, and a leading bracket or semicolon would turn the entry
    // into a header or a comment.
    if (key->empty() || HasAny(*key, kBreaks) || HasAny(*key, L"=") || key->front() == L'[' ||
        key->front() == L';')
      return false;
  }
  if (key && value && HasAny(*value, kBreaks)) return false;

  return Modify(file, [&](ProfileText& text) {
    const std::size_t header = FindSection(text, section);
    const bool haveSection = header < text.lines.size();
    if (!key) {  // remove the section
      if (!haveSection) return false;
      const auto first = text.lines.begin() + static_cast<std::ptrdiff_t>(header);
      // Comments and blank lines up to the next header go with the section.
      text.lines.erase(first, text.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(text, header)));
      return true;
    }
    if (!haveSection) {
      if (!value) return false;
      text.lines.push_back(Classify(WideToUtf8(L"[" + std::wstring(section) + L"]")));
      text.lines.push_back(MakeEntry(*key, *value));
      return true;
    }
    const std::size_t end = SectionEnd(text, header);
    const std::size_t entry = FindEntry(text, header, *key);
    // The file's spelling of the key is kept but its spacing is not: NAME set to 2 turns "Name =
    // 1" into "Name=2".
    if (entry < end) {
      if (value)
        text.lines[entry] = MakeEntry(text.lines[entry].name, *value);
      else
        text.lines.erase(text.lines.begin() + static_cast<std::ptrdiff_t>(entry));
      return true;
    }
    if (!value) return false;
    // With the header at 0, an entry at 1 and a blank line at 2, end is 3 and the new entry goes
    // in at 2, before the gap. The walk stops right after the header.
    std::size_t at = end;  // after the section's last non-blank line
    while (at > header + 1 && Trim(Utf8ToWide(text.lines[at - 1].raw)).empty()) --at;
    text.lines.insert(text.lines.begin() + static_cast<std::ptrdiff_t>(at), MakeEntry(*key, *value));
    return true;
  });
}

bool WritePrivateProfileInt(std::wstring_view section, std::wstring_view key, std::int32_t value,
                            const fs::path& file) {
  // Held in a variable because the call below only gets a view of it.
  const std::wstring text = IntText(value);
  return WritePrivateProfileString(section, key, std::wstring_view(text), file);
}

}  // namespace platform
