// The play list of event record files: stretches that do not overlap, in start order.
#include "RecServerClient/EventPlayList.h"

#include <gtest/gtest.h>

#include "IndexFileWriter.h"
#include "testzone/ScopedZone.h"

namespace RecServerClient {
namespace {

// 2009-01-01 10:00:00 in Tokyo.
constexpr std::int64_t k1000 = indexfixture::kTokyo20090101_1200 - 2 * 3600;

// One expected stretch. The times are those after cutting, while the name holds the record's own
// times, so the two may differ.
struct Expected {
  std::int64_t start, end, event;
  const wchar_t* name;
};

struct PlayListCase {
  const char* what;
  std::vector<EventRecordEntry> entries;  // in ascending start order, as the index gives them
  std::vector<Expected> list;
};

// The names contain local times, so the zone is fixed for the whole life of each test.
class EventPlayList : public testing::TestWithParam<PlayListCase> {
 protected:
  testzone::CScopedZone m_zone{"Asia/Tokyo"};
};

TEST_P(EventPlayList, BuildsStretchesThatDoNotOverlap) {
  CEventPlayList list;
  for (const EventRecordEntry& entry : GetParam().entries) list.Add(entry);
  // Must be an ASSERT: the loop below indexes the expected list by the same n, and a longer result
  // would read past its end.
  ASSERT_EQ(list.GetCount(), GetParam().list.size());
  for (std::uint32_t n = 0; n < list.GetCount(); ++n) {
    const Expected& expected = GetParam().list[n];
    const EventRecordList* element = list.GetAt(n);
    ASSERT_NE(element, nullptr);
    // Compared as offsets from k1000, so that a failure prints small numbers of seconds.
    EXPECT_EQ(element->start - k1000, expected.start - k1000) << n;
    EXPECT_EQ(element->end - k1000, expected.end - k1000) << n;
    EXPECT_EQ(element->event - k1000, expected.event - k1000) << n;
    EXPECT_EQ(element->name, expected.name) << n;
  }
  EXPECT_EQ(list.GetAt(list.GetCount()), nullptr);
  EXPECT_EQ(list.GetAt(-1), nullptr);
}

constexpr std::int64_t M = 60;

// In seconds after k1000, "overlapping" runs like this: 0 to 300 becomes 1 to 300; 240 to 480 is
// cut to start at 300, and its event at 180 moves to 300 as well; 360 to 420 ends before 480 and
// is dropped. In "empty stretches are dropped" the first two records add nothing, so the third
// still counts as the first stretch and starts at 121 instead of 120. Its event at 240 stays,
// although it lies past the end at 180.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventPlayList,
    testing::Values(
        PlayListCase{"overlapping",
                     {{k1000, k1000 + 5 * M, k1000 + M},
                      {k1000 + 4 * M, k1000 + 8 * M, k1000 + 3 * M},
                      {k1000 + 6 * M, k1000 + 7 * M, k1000 + 6 * M + 30}},
                     {{k1000 + 1, k1000 + 5 * M, k1000 + M,
                       L"20090101100000_20090101100500_20090101100100"},
                      {k1000 + 5 * M, k1000 + 8 * M, k1000 + 5 * M,
                       L"20090101100400_20090101100800_20090101100300"}}},
        PlayListCase{"one second",
                     {{k1000, k1000 + 1, k1000 + 5}},
                     {{k1000, k1000 + 1, k1000, L"20090101100000_20090101100001_20090101100005"}}},
        PlayListCase{"event before the start moves to the start",
                     {{k1000, k1000 + M, k1000 - M}},
                     {{k1000 + 1, k1000 + M, k1000 + 1,
                       L"20090101100000_20090101100100_20090101095900"}}},
        PlayListCase{"empty stretches are dropped",
                     {{k1000, k1000, k1000},
                      {k1000 + M, k1000 + M - 5, k1000 + M},
                      {k1000 + 2 * M, k1000 + 3 * M, k1000 + 4 * M},
                      {k1000 + 4 * M, k1000 + 4 * M, k1000 + 4 * M}},
                     {{k1000 + 2 * M + 1, k1000 + 3 * M, k1000 + 4 * M,
                       L"20090101100200_20090101100300_20090101100400"}}},
        PlayListCase{"a later stretch ending at the last end is covered",
                     {{k1000, k1000 + 2 * M, k1000},
                      {k1000 + M, k1000 + 2 * M, k1000 + M},
                      {k1000 + 2 * M, k1000 + 3 * M, k1000 + 2 * M}},
                     {{k1000 + 1, k1000 + 2 * M, k1000 + 1,
                       L"20090101100000_20090101100200_20090101100000"},
                      {k1000 + 2 * M, k1000 + 3 * M, k1000 + 2 * M,
                       L"20090101100200_20090101100300_20090101100200"}}},
        PlayListCase{"a gap keeps the later start",
                     {{k1000, k1000 + M, k1000 + 30}, {k1000 + 2 * M, k1000 + 3 * M, k1000 + 5 * M}},
                     {{k1000 + 1, k1000 + M, k1000 + 30, L"20090101100000_20090101100100_20090101100030"},
                      {k1000 + 2 * M, k1000 + 3 * M, k1000 + 5 * M,
                       L"20090101100200_20090101100300_20090101100500"}}}),
    [](const testing::TestParamInfo<PlayListCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameterised test's name, so
      // "one second" becomes "one_second". Two descriptions must not become equal this way, as
      // names have to be unique.
      std::string name = info.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      // The cast above matters because isalnum is undefined for negative char values.
      return name;
    });

// -1 lies before the first time accepted, and INT64_MAX has a year that tm cannot hold. One case
// fails on the start, the other on the end. The count stays 0 because the name is built before
// anything is appended.
TEST(EventPlayListNames, ATimeWithoutLocalTimeThrows) {
  testzone::CScopedZone zone("Asia/Tokyo");
  CEventPlayList list;
  EXPECT_THROW(list.Add({-1, k1000, k1000}), std::runtime_error);
  EXPECT_THROW(list.Add({k1000, INT64_MAX, k1000}), std::runtime_error);
  EXPECT_EQ(list.GetCount(), 0u);
}

}  // namespace
}  // namespace RecServerClient
