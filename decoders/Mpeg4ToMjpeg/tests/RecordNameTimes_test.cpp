/*
 * Checks how the two 14-digit times in a recording's file name become a start and an end in
 * seconds since 1970. RecordStretchFromPath is tried on whole paths and RecorderTimeToSeconds on
 * single times; both return an empty result for text they refuse. The digits count as UTC+9 clock
 * time, so the expected values lie nine hours before the same reading in UTC.
 */
#include "Mpeg4ToMjpeg/RecordNameTimes.h"

#include <gtest/gtest.h>

#include "testzone/ScopedZone.h"

#include <cstdlib>
#include <ctime>

namespace Mpeg4ToMjpeg {
namespace {

TEST(RecordNameTimes, ReadsBothTimesAsUtcPlusNine) {
  // 2009-03-01 12:00:00 at UTC+9 is 03:00:00 UTC: 1235876400.
  const auto s = RecordStretchFromPath(L"/rec/cam1/20090301120000_20090301130000.MP4");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start, 1235876400);
  EXPECT_EQ(s->end, 1235876400 + 3600);
}

TEST(RecordNameTimes, SameOnEveryZone) {
  // The rule never looks at the machine's zone.
  testzone::CScopedZone zone;
  std::int64_t first = 0;
  for (const char* name : {"UTC", "America/New_York", "Asia/Tokyo"}) {
    zone.Set(name);
    // The stretch runs from 23:59:59 on a leap day to 00:00:10 on 1 March, hence 11 seconds.
    const auto s = RecordStretchFromPath(L"20240229235959_20240301000010.MP4");
    ASSERT_TRUE(s) << name;
    if (first == 0) first = s->start;
    EXPECT_EQ(s->start, first) << name;
    EXPECT_EQ(s->end - s->start, 11) << name;
  }
}

TEST(RecordNameTimes, EndIsAfterTheLastUnderscore) {
  // Underscores in the folder and in the middle of the name must not be taken for the separator.
  const auto s = RecordStretchFromPath(L"/a_b/20100101000000_x_20100101000100.MP4");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->end - s->start, 60);
}

TEST(RecordNameTimes, RefusesNamesWithoutTwoValidTimes) {
  for (const wchar_t* name : {
           L"",
           L"record.MP4",
           L"20090301120000.MP4",              // no "_"
           L"20090301120000_2009030113.MP4",   // end cut short
           L"2009030112000_20090301130000",    // start of 13 digits
           L"2009030112000x_20090301130000",
           L"20091301120000_20091301130000",   // month 13
           L"20090230120000_20090230130000",   // 30 February
           L"20090301240000_20090301130000",   // hour 24
           L"20090301126000_20090301130000",   // minute 60
           L"/20090301120000_20090301130000/abc_def",  // the times are in the folder
       }) {
    EXPECT_FALSE(RecordStretchFromPath(name)) << "name: " << testing::PrintToString(std::wstring(name));
  }
}

TEST(RecordNameTimes, LeapDayAndEpoch) {
  // Zero is a valid time here and must stay distinct from an empty result.
  EXPECT_EQ(RecorderTimeToSeconds(L"19700101090000"), 0);
  EXPECT_EQ(RecorderTimeToSeconds(L"20000229090000"), 951782400);
  EXPECT_FALSE(RecorderTimeToSeconds(L"19000229090000"));  // 1900 was no leap year
}

}  // namespace
}  // namespace Mpeg4ToMjpeg
