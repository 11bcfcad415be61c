// The local-time texts of 14 digits, YYYYMMDDhhmmss, that record file names carry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace RecServerClient {

inline constexpr std::size_t kFileNameTimeLength = 14;

// The 64-bit time (seconds since 1970-01-01 UTC) of a name's local-time text: year, month,
// day, hour, minute and second, each the value of its field's leading digits. Valid when the
// year is at least 1900, month 1-12, day 1-31, hour 0-23, minute and second 0-59, and the local
// time has a 64-bit time (daylight saving left to the zone; a day past the end of its month
// rolls into the next). False for any other text, length included.
bool ParseFileNameTime(std::u16string_view text, std::int64_t* time);

// The 14-digit text of a time's local fields; false when the time has no local time.
bool FormatFileNameTime(std::int64_t time, std::wstring* text);

}  // namespace RecServerClient
