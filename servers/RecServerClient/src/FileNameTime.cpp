/*
 * Converts between 64-bit times and the 14-digit local-time texts used in record file names. Both
 * directions use the process's time zone, and both report failure by returning false with the
 * output unchanged.
 */
#include "RecServerClient/FileNameTime.h"

#include "platform/clock.h"

#include <cwchar>

namespace RecServerClient {
namespace {

// The value of the leading digits of a field (0 when it starts with none).
int LeadingNumber(std::u16string_view field) {
  int value = 0;
  for (const char16_t c : field) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

bool ParseFileNameTime(std::u16string_view text, std::int64_t* time) {
  if (text.size() != kFileNameTimeLength) return false;
  const int year = LeadingNumber(text.substr(0, 4));
  const int month = LeadingNumber(text.substr(4, 2));
  const int day = LeadingNumber(text.substr(6, 2));
  const int hour = LeadingNumber(text.substr(8, 2));
  const int minute = LeadingNumber(text.substr(10, 2));
  const int second = LeadingNumber(text.substr(12, 2));
  // Only field ranges are checked here, so day 31 passes for every month. MakeTime64 then
  // normalises the date: 30 February 2009 becomes 2 March. A field without leading digits reads 0,
  // which fails for year, month and day but passes for the time fields.
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  std::tm fields = platform::LocalFields(year, month, day, hour, minute, second);
  const std::int64_t made = platform::MakeTime64(&fields);
  // Refuses times before 1970 along with a failed conversion.
  if (made < 0) return false;
  *time = made;
  return true;
}

bool FormatFileNameTime(std::int64_t time, std::wstring* text) {
  std::tm fields{};
  if (!platform::LocalTime64(time, &fields)) return false;
  wchar_t buffer[32];
  std::swprintf(buffer, std::size(buffer), L"%04d%02d%02d%02d%02d%02d", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  *text = buffer;
  return true;
}

}  // namespace RecServerClient
