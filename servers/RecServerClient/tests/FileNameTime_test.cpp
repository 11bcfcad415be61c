// The 14-digit local-time texts of record file names.
#include "RecServerClient/FileNameTime.h"

#include <gtest/gtest.h>

#include "IndexFileWriter.h"
#include "platform/text.h"
#include "testzone/ScopedZone.h"

namespace RecServerClient {
namespace {

constexpr std::int64_t k1200 = indexfixture::kTokyo20090101_1200;
// Midnight of the same day in Tokyo, from which the cases below count whole days.
constexpr std::int64_t k0000 = k1200 - 12 * 3600;
constexpr std::int64_t kDay = 86400;

// The day counts follow from 2009 not being a leap year: January to April have 31 + 28 + 31 + 30 =
// 120 days, so day 120 after 1 January is 1 May. Day 60 is 2 March, since January and February
// have 59.
TEST(FileNameTime, ParsesLocalTimeTexts) {
  testzone::CScopedZone zone("Asia/Tokyo");
  const struct {
    const char16_t* text;
    std::int64_t time;
  } cases[] = {
      {u"20090101120000", k1200},
      {u"20090101121500", k1200 + 900},
      {u"20081231235959", k0000 - 1},
      {u"20090431000000", k0000 + 120 * kDay},  // 31 April rolls into 1 May
      {u"20090230120000", k1200 + 60 * kDay},   // 30 February is 2 March
      {u"2009010112000x", k1200},               // a field counts its leading digits
      {u"19700101090000", 0},                   // the first instant
  };
  for (const auto& c : cases) {
    // A value that no case expects, so a parser that returned true without storing a time would be
    // caught.
    std::int64_t time = -7;
    EXPECT_TRUE(ParseFileNameTime(c.text, &time)) << platform::Utf16ToUtf8(c.text);
    EXPECT_EQ(time, c.time) << platform::Utf16ToUtf8(c.text);
  }
}

TEST(FileNameTime, RefusesTextsOutsideTheFields) {
  testzone::CScopedZone zone("Asia/Tokyo");
  // The first eight texts put one field just outside its range. The next is one second before 1970
  // in Tokyo, which makes the time -1. The text with a leading space has the right length, but its
  // year field reads 0.
  const char16_t* cases[] = {
      u"18991231120000",   // year 1899
      u"20091301120000",   // month 13
      u"20090001120000",   // month 0
      u"20090100120000",   // day 0
      u"20090132120000",   // day 32
      u"20090101240000",   // hour 24
      u"20090101126000",   // minute 60
      u"20090101120060",   // second 60
      u"19700101085959",   // before the first instant
      u" 2009010112000",   // a field without leading digits reads 0
      u"2009010112000",    // 13 characters
      u"200901011200000",  // 15 characters
      u"",
  };
  for (const char16_t* text : cases) {
    std::int64_t time = -7;
    EXPECT_FALSE(ParseFileNameTime(text, &time)) << platform::Utf16ToUtf8(text);
    EXPECT_EQ(time, -7) << "untouched";
  }
}

// Noon is UTC+1 in January and UTC+2 in July, so a fixed offset would miss one of the two by an
// hour. Formatting the summer time must give noon again.
TEST(FileNameTime, SummerTimeIsTheZonesOwn) {
  testzone::CScopedZone zone("Europe/Berlin");
  std::int64_t winter = 0, summer = 0;
  ASSERT_TRUE(ParseFileNameTime(u"20090115120000", &winter));
  ASSERT_TRUE(ParseFileNameTime(u"20090715120000", &summer));
  EXPECT_EQ(winter, 1232017200);  // 11:00 UTC
  EXPECT_EQ(summer, 1247652000);  // 10:00 UTC
  std::wstring text;
  ASSERT_TRUE(FormatFileNameTime(summer, &text));
  EXPECT_EQ(text, L"20090715120000");
}

TEST(FileNameTime, FormatsTheLocalFields) {
  testzone::CScopedZone zone("Asia/Tokyo");
  std::wstring text;
  // 905 seconds after noon is 12:15:05.
  ASSERT_TRUE(FormatFileNameTime(k1200 + 900 + 5, &text));
  EXPECT_EQ(text, L"20090101121505");
  ASSERT_TRUE(FormatFileNameTime(0, &text));
  EXPECT_EQ(text, L"19700101090000");
  // Checks that a refused time leaves the earlier text in place.
  text = L"kept";
  EXPECT_FALSE(FormatFileNameTime(-1, &text));
  EXPECT_FALSE(FormatFileNameTime(INT64_MAX, &text));
  EXPECT_EQ(text, L"kept");
}

}  // namespace
}  // namespace RecServerClient
