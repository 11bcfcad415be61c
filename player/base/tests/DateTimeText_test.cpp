// Event-time texts read as local time, checked against date(1) in zones with and without
// summer time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/text.h"
#include "base/DateTimeText.h"
#include "testzone/LocalTime.h"
#include "testzone/ScopedZone.h"

namespace {

using testzone::DateCommand;

}  // namespace

TEST(DateTimeText, ReadsLocalTimeAsDateDoes) {
  struct Case {
    const char* zone;
    const char* text;
  } cases[] = {
      {"Asia/Tokyo", "2024-07-15 12:34:56"},
      {"Asia/Tokyo", "2024-01-15 00:00:00"},
      {"Europe/Berlin", "2024-07-15 12:34:56"},  // summer time
      {"Europe/Berlin", "2024-01-15 12:34:56"},  // winter time
      {"Europe/Berlin", "2023-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    testzone::CScopedZone zone(c.zone);
    const std::int64_t expected = DateCommand(c.zone, c.text);
    ASSERT_GT(expected, 0);
    std::int64_t seconds = 0, milliseconds = 0;
    ASSERT_TRUE(ParseDateTimeText(platform::Utf8ToWide(c.text), seconds)) << c.text;
    ASSERT_TRUE(ParseDateTimeText(platform::Utf8ToWide(std::string(c.text) + ".789"), milliseconds));
    EXPECT_EQ(seconds, expected) << c.zone << " " << c.text;
    EXPECT_EQ(milliseconds, seconds) << "milliseconds are dropped";
  }
  // Summer time is counted: July in Berlin is one hour closer to UTC than January.
  testzone::CScopedZone zone("Europe/Berlin");
  std::int64_t july = 0, january = 0;
  ASSERT_TRUE(ParseDateTimeText(L"2024-07-01 12:00:00", july));
  ASSERT_TRUE(ParseDateTimeText(L"2024-01-01 12:00:00", january));
  EXPECT_EQ((july - january) % 86400, 86400 - 3600);
}

TEST(DateTimeText, FieldsAreTakenByPosition) {
  testzone::CScopedZone zone("Asia/Tokyo");
  std::int64_t dashes = 0, other = 0;
  ASSERT_TRUE(ParseDateTimeText(L"2024-07-15 12:34:56", dashes));
  ASSERT_TRUE(ParseDateTimeText(L"2024/07/15T12.34.56", other));
  EXPECT_EQ(other, dashes);
}

TEST(DateTimeText, RefusedTextsLeaveTheTimeUntouched) {
  testzone::CScopedZone zone("Asia/Tokyo");
  const wchar_t* refused[] = {
      L"",
      L"2024-7-5 1:2:3",            // one-digit fields: too short
      L"2024-07-15 12:34:5",        // 18
      L"2024-07-15 12:34:56.7",     // 21
      L"2024-07-15 12:34:56.7890",  // 24
      L"2024-07-15 12:34:56 ",      // 20
      L"2024-0x-15 12:34:56",       // non-digit
      L"2024-07-15 12:34:56.abc",
      L"2024-13-15 12:34:56",       // month out of range
      L"2024-07-00 12:34:56",
      L"2024-07-15 24:00:00",
      L"2024-07-15 12:60:00",
      L"1969-12-31 23:59:59",       // before what the time functions hold
      L"\uff12024-07-15 12:34:56",  // a full-width digit is no digit
  };
  for (const wchar_t* text : refused) {
    std::int64_t time = 4242;
    EXPECT_FALSE(ParseDateTimeText(text, time)) << platform::WideToUtf8(text);
    EXPECT_EQ(time, 4242);
  }
}
