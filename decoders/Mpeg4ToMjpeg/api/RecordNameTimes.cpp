/*
 * Turns a recording's file name into the UTC seconds at which it starts and ends.
 * RecordStretchFromPath cuts out two 14-character pieces and leaves their checking to
 * RecorderTimeToSeconds; one bad piece discards the whole stretch.
 */
#include "Mpeg4ToMjpeg/RecordNameTimes.h"

#include "platform/civil_date.h"

namespace Mpeg4ToMjpeg {

std::optional<std::int64_t> RecorderTimeToSeconds(std::wstring_view digits) {
  if (digits.size() != 14) return std::nullopt;
  for (wchar_t c : digits)
    if (c < L'0' || c > L'9') return std::nullopt;
  auto number = [&](std::size_t at, std::size_t count) {
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) v = v * 10 + (digits[i] - L'0');
    return v;
  };
  const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
  if (month < 1 || month > 12 || day < 1 || day > platform::DaysInMonth(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t days = platform::DaysFromCivil(year, month, day);
  // Subtracting the offset turns UTC+9 into UTC: 20090301120000 is day 14304 plus 43200 - 32400
  // seconds, 1235876400, which is 03:00 UTC.
  return days * 86400 + hour * 3600 + minute * 60 + second - kRecorderUtcOffsetSeconds;
}

std::optional<CRecordStretch> RecordStretchFromPath(std::wstring_view path) {
  const std::size_t slash = path.rfind(L'/');
  const std::wstring_view name = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  const std::size_t underscore = name.rfind(L'_');
  // Enough characters must follow the underscore, or substr would return a shorter piece; an
  // extension after the 14 digits is ignored.
  if (name.size() < 14 || underscore == std::wstring_view::npos ||
      name.size() - underscore - 1 < 14)
    return std::nullopt;
  const auto start = RecorderTimeToSeconds(name.substr(0, 14));
  const auto end = RecorderTimeToSeconds(name.substr(underscore + 1, 14));
  if (!start || !end) return std::nullopt;
  return CRecordStretch{*start, *end};
}

}  // namespace Mpeg4ToMjpeg
