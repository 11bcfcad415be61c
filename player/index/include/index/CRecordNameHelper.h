// The checks of record-file names and their time stamps, and the splitter that walks a path
// up one name at a time. Stateless; made on the stack where names are checked.
#pragma once

#include <string>

class CRecordNameHelper {
 public:
  // A stamp YYYYMMDDhhmmss: exactly 14 characters, each field read like wcstol (leading
  // digits, none give 0); year after 1979, month 1-12, day 1-31 (not checked against the
  // month), hour below 24, minute and second below 60.
  bool IsDateTimeText(const std::wstring& text) const;
  // A bare record-file name: ends in ".dat" (lower case), 33 or 48 characters long, with valid
  // begin (0-13) and end (15-28) stamps. Separators and a third stamp are not examined.
  bool IsRecordFileName(const std::wstring& name) const;
  // Removes the last name from the path and returns it. The leading "/" always stays with the
  // path: "/rec" gives "rec" and leaves "/"; "/" gives "" and stays. A path ending in "/"
  // gives "" and loses that "/".
  std::wstring SplitLastName(std::wstring& path) const;
};
