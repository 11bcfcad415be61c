/*
 * Formats dates and times from picture strings, with Japanese day names and day-half markers. One
 * walker splits the picture into literals, quoted text and runs of a letter; the date and time
 * formatters each give it their letters and a callback that appends to the same output. The local
 * forms turn a time value into calendar fields and then use those formatters. The result is
 * nullopt for a field out of range, a failed conversion or a text that is too long.
 */
#include "platform/date_format.h"

#include <ctime>

#include "platform/civil_date.h"
#include "platform/clock.h"

namespace platform {
namespace {

constexpr const wchar_t* kShortDays[] = {L"日", L"月", L"火", L"水", L"木", L"金", L"土"};
constexpr const wchar_t* kLongDays[] = {L"日曜日", L"月曜日", L"火曜日", L"水曜日",
                                        L"木曜日", L"金曜日", L"土曜日"};

// 0 Sunday to 6 Saturday, of the proleptic Gregorian calendar.
int DayOfWeek(int year, int month, int day) {
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so the leap day comes last. For 29 February
  // 2024 the year becomes 2023: 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and the remainder by 7 is 4,
  // a Thursday.
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// Pads but does not cut: 7 with two digits gives 07, and 2024 with one gives 2024.
void AppendNumber(std::wstring& out, int value, int minDigits) {
  std::wstring digits = std::to_wstring(value);
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), L'0');
  out += digits;
}

// Walks a picture: literals and quoted text are appended as they are; each run of one
// picture letter goes to field(letter, count). A quote left open runs to the end.
template <class Field>
void Walk(std::wstring_view picture, std::wstring& out, std::wstring_view letters, Field field) {
  // The loop has no step of its own: each branch must move i forward, or it would not end.
  for (std::size_t i = 0; i < picture.size();) {
    const wchar_t c = picture[i];
    if (c == L'\'') {
      ++i;
      if (i < picture.size() && picture[i] == L'\'') {  // '' outside a quote: one quote
        out += L'\'';
        ++i;
        continue;
      }
      while (i < picture.size()) {
        if (picture[i] == L'\'') {
          // Inside a quote a doubled quote stands for one, so 'a''b' gives a'b; a single one ends
          // the quoted text.
          if (i + 1 < picture.size() && picture[i + 1] == L'\'') {
            out += L'\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out += picture[i++];
      }
      continue;
    }
    // Case counts: in a date picture M is a month, while m is copied as a literal.
    if (letters.find(c) == std::wstring_view::npos) {
      out += c;
      ++i;
      continue;
    }
    std::size_t count = 1;
    while (i + count < picture.size() && picture[i + count] == c) ++count;
    field(c, count);
    i += count;
  }
}

std::optional<std::wstring> Fit(std::wstring text) {
  // Text over the limit is refused whole, not shortened.
  if (text.size() > kMaxFormattedChars - 1) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::wstring> FormatDatePicture(std::wstring_view picture, int year, int month,
                                              int day) {
  // The month is tested before DaysInMonth uses it, and the day-name lookup in the callback relies
  // on these checks too.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    return std::nullopt;
  std::wstring out;
  Walk(picture, out, L"yMd", [&](wchar_t letter, std::size_t count) {
    switch (letter) {
      case L'y':
        // For 2005, y gives 5, yy gives 05, and three or more give 2005.
        if (count >= 3)
          AppendNumber(out, year, 1);
        else
          AppendNumber(out, year % 100, static_cast<int>(count));
        break;
      case L'M':
        // For March, M gives 3, MM 03, MMM 3 again, and MMMM or longer 3月.
        if (count <= 2) {
          AppendNumber(out, month, static_cast<int>(count));
        } else {
          AppendNumber(out, month, 1);
          if (count >= 4) out += L"月";
        }
        break;
      default:  // d
        // One or two letters give the day's number, three the short weekday name, four or more the
        // long one.
        if (count <= 2)
          AppendNumber(out, day, static_cast<int>(count));
        else
          out += (count == 3 ? kShortDays : kLongDays)[DayOfWeek(year, month, day)];
        break;
    }
  });
  return Fit(std::move(out));
}

std::optional<std::wstring> FormatTimePicture(std::wstring_view picture, int hour, int minute,
                                              int second, TimeFormatOptions options) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  std::wstring out;
  Walk(picture, out, L"Hhmst", [&](wchar_t letter, std::size_t count) {
    const int digits = count >= 2 ? 2 : 1;
    switch (letter) {
      case L'H': AppendNumber(out, hour, digits); break;
      case L'h':
        // On the 12-hour clock 0 and 12 both show as 12, and 13 shows as 1. With force24Hour, h
        // behaves like H.
        AppendNumber(out, options.force24Hour ? hour : (hour % 12 == 0 ? 12 : hour % 12), digits);
        break;
      case L'm': AppendNumber(out, minute, digits); break;
      case L's': AppendNumber(out, second, digits); break;
      default: {  // t: the marker
        // Spaces already written before the dropped marker go too, so "h:mm tt" leaves no trailing
        // blank. Spaces after it stay: "tt h:mm" still begins with one.
        if (options.noTimeMarker) {
          while (!out.empty() && out.back() == L' ') out.pop_back();
          break;
        }
        const std::wstring_view marker = hour < 12 ? L"午前" : L"午後";
        out += count >= 2 ? marker : marker.substr(0, 1);
        break;
      }
    }
  });
  return Fit(std::move(out));
}

std::optional<std::wstring> FormatLocalDate(std::wstring_view picture, std::int64_t time) {
  std::tm fields{};
  if (!LocalTime64(time, &fields)) return std::nullopt;
  // std::tm counts years from 1900 and months from 0.
  return FormatDatePicture(picture, fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

std::optional<std::wstring> FormatLocalTime(std::wstring_view picture, std::int64_t time,
                                            TimeFormatOptions options) {
  std::tm fields{};
  if (!LocalTime64(time, &fields)) return std::nullopt;
  return FormatTimePicture(picture, fields.tm_hour, fields.tm_min, fields.tm_sec, options);
}

}  // namespace platform
