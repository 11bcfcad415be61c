#include "index/CRecordNameHelper.h"

#include "platform/path.h"

namespace {

// The field as the wide-string-to-integer conversion reads it: leading blanks and a sign,
// then digits; no digits give 0.
long ReadField(const std::wstring& text, std::size_t at, std::size_t count) {
  std::size_t i = at;
  const std::size_t end = at + count;
  while (i < end && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < end && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long value = 0;
  for (; i < end && text[i] >= L'0' && text[i] <= L'9'; ++i) value = value * 10 + (text[i] - L'0');
  return negative ? -value : value;
}

}  // namespace

bool CRecordNameHelper::IsDateTimeText(const std::wstring& text) const {
  if (text.size() != 14) return false;
  if (ReadField(text, 0, 4) <= 1979) return false;
  const long month = ReadField(text, 4, 2);
  if (month < 1 || month > 12) return false;
  const long day = ReadField(text, 6, 2);
  if (day < 1 || day > 31) return false;
  if (ReadField(text, 8, 2) >= 24) return false;
  if (ReadField(text, 10, 2) >= 60) return false;
  return ReadField(text, 12, 2) < 60;
}

bool CRecordNameHelper::IsRecordFileName(const std::wstring& name) const {
  if (name.size() < 4 || name.compare(name.size() - 4, 4, L".dat") != 0) return false;
  if (name.size() != 33 && name.size() != 48) return false;
  return IsDateTimeText(name.substr(0, 14)) && IsDateTimeText(name.substr(15, 14));
}

std::wstring CRecordNameHelper::SplitLastName(std::wstring& path) const { return platform::SplitLastName(path); }
