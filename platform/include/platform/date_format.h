// Dates and times formatted from picture strings, as the libraries' date and time formatting
// functions do for the product's own (Japanese) system locale, independent of the process
// locale:
//   date: yyyy (and longer) the year, yy its last two digits, y the same without a leading
//         zero; MM, M the month; MMM the month number, MMMM the month name ("7月"); dd, d the
//         day; ddd the short day name ("月"), dddd (and longer) the full one ("月曜日");
//   time: HH, H the hour of 24; hh, h the hour of 12 (of 24 with force24Hour); mm, m minutes;
//         ss, s seconds; tt the marker ("午前"/"午後"), t its first character;
//   'text' is copied as it is ('' stands for one quote); every other character is copied.
// A result longer than kMaxFormattedChars - 1 characters, or fields that name no real date or
// time, give nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The system's short-date picture and its time picture.
inline constexpr std::wstring_view kShortDatePicture = L"yyyy/MM/dd";
inline constexpr std::wstring_view kTimePicture = L"H:mm:ss";

// The size of the callers' buffers, terminator included.
inline constexpr std::size_t kMaxFormattedChars = 128;

// year 1601 to 30827, month 1 to 12, day within the month.
std::optional<std::wstring> FormatDatePicture(std::wstring_view picture, int year, int month,
                                              int day);

struct TimeFormatOptions {
  bool force24Hour = false;  // h and hh count to 23
  bool noTimeMarker = false;  // t and tt (and the blanks just before them) are left out
};

// hour 0 to 23, minute and second 0 to 59.
std::optional<std::wstring> FormatTimePicture(std::wstring_view picture, int hour, int minute,
                                              int second, TimeFormatOptions options = {});

// The same for the local fields of an instant (seconds since 1970); nothing outside the range
// of the time functions.
std::optional<std::wstring> FormatLocalDate(std::wstring_view picture, std::int64_t time);
std::optional<std::wstring> FormatLocalTime(std::wstring_view picture, std::int64_t time,
                                            TimeFormatOptions options = {});

}  // namespace platform
