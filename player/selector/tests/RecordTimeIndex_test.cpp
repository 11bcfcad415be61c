// The selector's time index: continuous files cut along five-minute slots, events under their
// event time (with milliseconds for trigger events), spans of one key widened, hours created
// next to an indexed one, and the notices each list gives.
#include "selector/RecordTimeIndex.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "testzone/ScopedZone.h"

namespace {

std::int64_t At(int hour, int minute, int second = 0, int day = 23) {
  std::tm fields = platform::LocalFields(2009, 10, day, hour, minute, second);
  return platform::MakeTime64(&fields);
}

RecordFileEntry File(std::int64_t begin, std::int64_t end, std::int64_t event = 0) {
  return RecordFileEntry{begin, end, event, 0, L"/rec/cam/20091023/1000/f.dat"};
}

class RecordTimeIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { m_index.AddHour(20091023, 10); }
  const RecordTimeIndex::Hour& Hour(int hour) {
    const RecordTimeIndex::Hour* spans = m_index.FindHour(20091023, hour);
    EXPECT_NE(spans, nullptr) << hour;
    static const RecordTimeIndex::Hour none;
    return spans ? *spans : none;
  }
  testzone::CScopedZone m_zone{"Asia/Tokyo"};
  RecordTimeIndex m_index;
};

TEST_F(RecordTimeIndexTest, ContinuousFilesAreCutAtTheirSlotMark) {
  const struct {
    const char* name;
    std::int64_t begin, end;
    std::map<int, RecordSpan> spans;  // hour 10
  } cases[] = {
      {"10:03-10:08, midpoint 10:05:30", At(10, 3), At(10, 8),
       {{300, {At(10, 3), At(10, 5), 0, 0}}, {500, {At(10, 5), At(10, 8), 0, 0}}}},
      {"10:01-10:08:40, midpoint 10:04:50 moves to 10:05:50", At(10, 1), At(10, 8, 40),
       {{100, {At(10, 1), At(10, 5), 0, 0}}, {500, {At(10, 5), At(10, 8, 40), 0, 0}}}},
      {"10:00-10:04, split at its begin: both pieces under key 0", At(10, 0), At(10, 4),
       {{0, {At(10, 0), At(10, 4), 0, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_index.Clear();
    m_index.AddHour(20091023, 10);
    m_index.EnterFiles(1, {File(c.begin, c.end)});
    EXPECT_EQ(Hour(10), c.spans);
  }
}

TEST_F(RecordTimeIndexTest, APieceInTheNextHourCreatesItAndIsTold) {
  const auto notices = m_index.EnterFiles(1, {File(At(10, 50), At(11, 20))});
  EXPECT_EQ(Hour(10), (RecordTimeIndex::Hour{{5000, {At(10, 50), At(11, 5), 0, 0}}}));
  EXPECT_EQ(Hour(11), (RecordTimeIndex::Hour{{500, {At(11, 5), At(11, 20), 0, 0}}}));
  EXPECT_EQ(notices, (std::vector<RecordTimeIndex::TimesNotice>{{2009102311, 0}, {2009102310, 2009102311}}));
  // A date that is not indexed takes nothing (a list of an earlier camera).
  RecordTimeIndex other;
  other.EnterFiles(1, {File(At(10, 50), At(11, 20))});
  EXPECT_TRUE(other.Empty());
}

TEST_F(RecordTimeIndexTest, FilesOfOneSecondShareTheirKeyWidened) {
  // Midpoints 10:03:30 and 10:03:45: marks 10:00 before both begins, so neither is cut.
  m_index.EnterFiles(1, {File(At(10, 3), At(10, 4)), File(At(10, 3), At(10, 4, 30))});
  EXPECT_EQ(Hour(10), (RecordTimeIndex::Hour{{300, {At(10, 3), At(10, 4, 30), 0, 0}}}));
  RecordSpan stored{0, At(10, 5), 9, 7};
  RecordTimeIndex::Widen(stored, RecordSpan{At(10, 1), At(10, 2), 0, 0});
  EXPECT_EQ(stored, (RecordSpan{At(10, 1), At(10, 5), 9, 7})) << "a stored 0 is replaced, the event stays";
}

TEST_F(RecordTimeIndexTest, EventsAndTriggerEventsGoUnderTheirEventTime) {
  // Event recording: the whole file under minute and second of its event time; an event in
  // another hour of the date creates that hour.
  const auto notices = m_index.EnterFiles(2, {File(At(10, 7, 0), At(10, 8, 0), At(10, 7, 45)),
                                        File(At(11, 59, 0), At(12, 1, 0), At(12, 0, 30))});
  EXPECT_EQ(Hour(10), (RecordTimeIndex::Hour{{745, {At(10, 7), At(10, 8), At(10, 7, 45), 0}}}));
  EXPECT_EQ(Hour(12), (RecordTimeIndex::Hour{{30, {At(11, 59), At(12, 1), At(12, 0, 30), 0}}}));
  EXPECT_EQ(notices, (std::vector<RecordTimeIndex::TimesNotice>{{2009102312, 0}, {2009102310, 2009102310}}))
      << "the created hour, then the first file's end and event";
  // Trigger events: entries with a path (record files) are passed over; milliseconds join the key.
  m_index.Clear();
  m_index.AddHour(20091023, 10);
  RecordFileEntry event{At(10, 13, 7), At(10, 17, 7), At(10, 15, 7), 120, L""};
  m_index.EnterFiles(4, {File(At(10, 15), At(10, 20)), event});
  EXPECT_EQ(Hour(10), (RecordTimeIndex::Hour{{1507120, {At(10, 13, 7), At(10, 17, 7), At(10, 15, 7), 120}}}));
}

TEST_F(RecordTimeIndexTest, AnEmptyListStillGivesItsNotice) {
  const auto notices = m_index.EnterFiles(1, {});
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, RecordTimeIndex::DateHourOf(0));
  EXPECT_FALSE(m_index.HasDate(static_cast<int>(notices[0].first / 100))) << "no date of the index matches it";
  EXPECT_EQ(Hour(10).size(), 0u);
}

TEST_F(RecordTimeIndexTest, SlotMarksLeaveSummerTimeToTheZone) {
  const testzone::CScopedZone berlin("Europe/Berlin");
  std::tm fields = platform::LocalFields(2009, 7, 1, 10, 3, 0);
  const std::int64_t begin = platform::MakeTime64(&fields);
  std::tm mark = platform::LocalFields(2009, 7, 1, 10, 5, 0);
  EXPECT_EQ(RecordTimeIndex::SlotSplitPoint(begin, begin + 300), platform::MakeTime64(&mark));
}

}  // namespace
