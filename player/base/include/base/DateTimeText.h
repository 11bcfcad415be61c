// Event times as the recording index writes them: "yyyy-MM-dd HH:mm:ss" with an optional
// ".fff" of milliseconds.
#pragma once

#include <cstdint>
#include <string_view>

// Reads a text of exactly 19 characters, or 23 with milliseconds (read and dropped), into the
// instant of that local time (seconds since 1970, the zone deciding on summer time). Fields
// are taken by position: year 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15, second
// 17-18. Any other length, a non-digit in a field, a field out of its calendar range or an
// instant the time functions cannot hold answers false and leaves out untouched.
bool ParseDateTimeText(std::wstring_view text, std::int64_t& out);
