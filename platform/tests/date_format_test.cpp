/*
 * Checks the formatter that turns a picture such as yyyy/MM/dd and a set of fields into text,
 * Japanese day and month names included. Tables pair each picture with its expected UTF-8 text,
 * and refused input is compared in the same way through a marker text. The later tests cover the
 * length limit and compare weekday names with the local-time breakdown in a fixed time zone.
 */
#include "platform/date_format.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"
#include "platform/text.h"
#include "testzone/ScopedZone.h"

namespace {

// Gives a missing result a text of its own, so that it cannot be mistaken for the empty result of
// an empty picture.
std::string Utf8(const std::optional<std::wstring>& text) {
  return text ? platform::WideToUtf8(*text) : std::string("<none>");
}

}  // namespace

// The length of a run picks the form: for 2009, y gives 9 and yy gives 09, while a run of five
// still gives a four-digit year. A doubled quote stands for one quote, inside quoted text or
// outside it.
TEST(DateFormat, DatePictures) {
  struct Case {
    const wchar_t* picture;
    int year, month, day;
    const char* expected;
  } cases[] = {
      {L"yyyy/MM/dd", 2024, 7, 5, "2024/07/05"},
      {L"yy/M/d", 2024, 7, 5, "24/7/5"},
      {L"yy/M/d", 2009, 12, 31, "09/12/31"},
      {L"y", 2009, 1, 1, "9"},
      {L"yyyyy", 2024, 1, 1, "2024"},
      {L"dddd", 2024, 7, 15, "月曜日"},
      {L"ddd", 2024, 7, 14, "日"},
      {L"(ddd)", 2000, 2, 29, "(火)"},
      {L"MMMM d", 2024, 7, 5, "7月 5"},
      {L"yyyy'年'M'月'd'日'", 2024, 7, 5, "2024年7月5日"},
      {L"yyyy'/'MM'/'dd", 2024, 7, 5, "2024/07/05"},
      {L"'yyyy' yyyy", 2024, 7, 5, "yyyy 2024"},
      {L"'it''s' d", 2024, 7, 5, "it's 5"},
      {L"''d", 2024, 7, 5, "'5"},
      {L"'open d", 2024, 7, 5, "open d"},  // an unclosed quote runs to the end
      {L"", 2024, 7, 5, ""},
      {L"yyyy/MM/dd", 2023, 2, 29, "<none>"},  // no such day
      {L"yyyy/MM/dd", 2024, 13, 1, "<none>"},
      {L"yyyy/MM/dd", 1600, 12, 31, "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8(platform::FormatDatePicture(c.picture, c.year, c.month, c.day)), c.expected)
        << platform::WideToUtf8(c.picture);
}

TEST(DateFormat, TimePictures) {
  const platform::TimeFormatOptions plain;
  // With both options on, the blank before tt disappears with the marker, so the result ends right
  // after the seconds.
  const platform::TimeFormatOptions system{true, true};
  struct Case {
    const wchar_t* picture;
    int hour, minute, second;
    platform::TimeFormatOptions options;
    const char* expected;
  } cases[] = {
      {L"HH:mm:ss", 9, 5, 7, plain, "09:05:07"},
      {L"H:m:s", 9, 5, 7, plain, "9:5:7"},
      {L"hh:mm tt", 15, 30, 0, plain, "03:30 午後"},
      {L"h t", 0, 0, 0, plain, "12 午"},
      {L"tt h:mm", 11, 59, 0, plain, "午前 11:59"},
      {L"hh:mm:ss tt", 15, 30, 0, system, "15:30:00"},  // 24 hours, no marker
      {L"H'時'mm'分'", 23, 0, 0, plain, "23時00分"},
      {L"HH:mm:ss", 24, 0, 0, plain, "<none>"},
      {L"HH:mm:ss", 1, 60, 0, plain, "<none>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8(platform::FormatTimePicture(c.picture, c.hour, c.minute, c.second, c.options)),
              c.expected)
        << platform::WideToUtf8(c.picture);
}

TEST(DateFormat, ResultsLongerThanTheBufferGiveNothing) {
  // The limit applies to the result and not to the picture: 127 characters pass although the
  // quotes make the picture 129 long, and 128 are refused.
  const std::wstring fits(127, L'x'), longer(128, L'x');
  EXPECT_TRUE(platform::FormatDatePicture(L"'" + fits + L"'", 2024, 1, 1));
  EXPECT_FALSE(platform::FormatDatePicture(L"'" + longer + L"'", 2024, 1, 1));
  EXPECT_FALSE(platform::FormatTimePicture(L"'" + longer + L"'", 10, 0, 0));
}

TEST(DateFormat, DayNamesFollowTheCalendar) {
  // Every day of four years against the weekday the local-time breakdown gives.
  testzone::CScopedZone zone("Asia/Tokyo");
  const wchar_t* names[] = {L"日曜日", L"月曜日", L"火曜日", L"水曜日", L"木曜日", L"金曜日", L"土曜日"};
  // The start is midnight UTC on 1 January 2000, which is 09:00 in Tokyo. Japan keeps no summer
  // time, so steps of 86400 seconds land on that hour every day and skip no date.
  for (std::int64_t t = 946684800; t < 946684800 + 4 * 366 * 86400LL; t += 86400) {
    std::tm fields{};
    ASSERT_TRUE(platform::LocalTime64(t, &fields));
    ASSERT_EQ(platform::FormatLocalDate(L"dddd", t), std::wstring(names[fields.tm_wday])) << t;
  }
  EXPECT_EQ(platform::FormatLocalTime(L"HH:mm:ss", 946684800), L"09:00:00");
  EXPECT_EQ(platform::FormatLocalDate(L"yyyy/MM/dd", 946684800), L"2000/01/01");
  // A time before 1970 gives no text.
  EXPECT_FALSE(platform::FormatLocalDate(L"d", -1));
}
