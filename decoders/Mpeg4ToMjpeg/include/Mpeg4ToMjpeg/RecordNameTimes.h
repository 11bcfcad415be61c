// The stretch of time that an older recorder's MPEG-4 record file covers, read from its
// file name. The recorder names each file "<start>_<end>.<ext>" with both times as
// YYYYMMDDhhmmss in the recorder's zone, UTC+9, whatever the zone of the machine that
// reads it. The converter selects the file with this rule and the record store computes
// the times it passes to the converter with it, so both agree on every machine.
// Library: Mpeg4ToMjpegApi (static; links nothing but the standard library).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Mpeg4ToMjpeg {

// Offset of the recorder's zone from UTC, in seconds.
inline constexpr std::int64_t kRecorderUtcOffsetSeconds = 9 * 3600;

struct CRecordStretch {
  std::int64_t start = 0;  // seconds since 1970 (UTC)
  std::int64_t end = 0;
};

// Reads "YYYYMMDDhhmmss" (exactly 14 digits) as a time of UTC+9 and answers seconds since
// 1970. Month 1-12, day 1 to the month's length, hour 0-23, minute 0-59, second 0-59;
// anything else gives nothing.
std::optional<std::int64_t> RecorderTimeToSeconds(std::wstring_view digits14);

// The start time is the first 14 characters of the file name (the text after the last
// "/"), the end time the 14 characters after the file name's last "_". Gives nothing when
// either is missing or not a valid time.
std::optional<CRecordStretch> RecordStretchFromPath(std::wstring_view path);

}  // namespace Mpeg4ToMjpeg
