// The source table of the UI resource packs, kept in the tree as UTF-8 text, one entry a line:
//
//   <id> TAB <Japanese> TAB <English>      a text entry
//   <id> TAB @<file> [TAB @<file>]         a binary entry (file relative to the table; the
//                                          second file is the English one, else the first)
//
// Blank lines and lines starting with '#' are skipped. In texts, \n, \r, \t and \\ stand
// for a line feed, a carriage return, a tab and one backslash; a backslash before anything
// else stays as it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "UiResources/ResourcePack.h"

namespace UiResources {

enum class PackLanguage { Japanese, English };

struct CTextTableRow {
  std::uint32_t id = 0;
  bool binary = false;
  std::string japanese;  // the text, or the file of a binary entry
  std::string english;
  int line = 0;
};

class CTextTableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses a table; throws CTextTableError (with the line number) on a malformed line or an id
// given twice.
std::vector<CTextTableRow> ParseTextTable(const std::string& content);
std::vector<CTextTableRow> ReadTextTable(const std::filesystem::path& path);

// The pack entries of one language, in table order; binary files are read relative to
// `folder`. Throws CTextTableError when a file cannot be read.
std::vector<CPackEntry> TableToEntries(const std::vector<CTextTableRow>& rows,
                                       PackLanguage language,
                                       const std::filesystem::path& folder);

// Expands the escapes of a table text.
std::string UnescapeTableText(const std::string& text);

}  // namespace UiResources
