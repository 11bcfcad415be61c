// The trigger-event file of a folder: records, their order, their time texts and the cache.
#include "RecServerClient/TriggerEvents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "IndexFileWriter.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "testzone/ScopedZone.h"

namespace RecServerClient {
namespace {

using indexfixture::Bytes;
using indexfixture::TriggerEventFile;
using indexfixture::TriggerRecord;

std::vector<std::int32_t> PreValues(const std::vector<TriggerEventRecord>& records) {
  std::vector<std::int32_t> pre;
  for (const auto& r : records) pre.push_back(r.pre);
  return pre;
}

TEST(TriggerEventFile, ReadsWholeRecordsAfterTheHeader) {
  const auto records = ParseTriggerEvents(TriggerEventFile(
      {{10, 0, 5, -1, 2}, {20, 0, 6, 3, 4}, {30, 0, 7, 5, 6}}, 7));  // 8 + 20 x 3 + 7 bytes
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].seconds, 10);
  EXPECT_EQ(records[0].milliseconds, 5u);
  EXPECT_EQ(records[0].pre, -1);
  EXPECT_EQ(records[0].post, 2);
  EXPECT_EQ(records[2].seconds, 30);
  EXPECT_EQ(records[2].post, 6);
}

TEST(TriggerEventFile, FilesShorterThanARecordHoldNone) {
  const Bytes whole = TriggerEventFile({{10, 0, 5, -1, 2}});
  for (std::size_t size = 0; size < whole.size(); ++size) {
    // An exact-size copy, so that AddressSanitizer sees any read past the end.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_TRUE(ParseTriggerEvents(cut).empty()) << size;
  }
  EXPECT_EQ(ParseTriggerEvents(whole).size(), 1u);
}

TEST(TriggerEventFile, RecordsComeInKeyOrderAndEqualKeysInFileOrder) {
  const auto records = ParseTriggerEvents(TriggerEventFile({
      {100, 0, 5, 1, 0},
      {100, 0, 5, 2, 0},   // the first twelve bytes equal the record before
      {50, 1, 0, 3, 0},    // the upper key half outweighs the seconds
      {-1, 0, 0, 4, 0},    // the key is unsigned: 0xFFFFFFFF
      {100, 0, 4, 5, 0},   // milliseconds order records of one second
      {100, 0, 5, 6, 0},
      {0, 0, 0, 7, 0},
  }));
  EXPECT_EQ(PreValues(records), (std::vector<std::int32_t>{7, 5, 1, 2, 6, 4, 3}));
}

struct TimeCase {
  std::int32_t seconds;
  std::uint32_t milliseconds;
  const wchar_t* text;
};

void ExpectTimes(const TimeCase* begin, const TimeCase* end) {
  for (const TimeCase* c = begin; c != end; ++c) {
    std::wstring text;
    ASSERT_TRUE(FormatTriggerEventTime({c->seconds, 0, c->milliseconds, 0, 0}, &text)) << c->seconds;
    EXPECT_EQ(text, c->text) << c->seconds;
  }
}

TEST(TriggerEventTime, CountsFromTheLocalStartOf2000) {
  testzone::CScopedZone zone("Asia/Tokyo");
  const TimeCase cases[] = {
      {0, 5, L"2000-01-01 00:00:00.005"},
      {86399, 999, L"2000-01-01 23:59:59.999"},
      {-1, 0, L"1999-12-31 23:59:59.000"},  // negative seconds lie before 2000
      {-86400 * 366, 0, L"1998-12-31 00:00:00.000"},
      {0, 0x10007, L"2000-01-01 00:00:00.007"},  // only the low 16 bits are shown
      {0, 1234, L"2000-01-01 00:00:00.1234"},
      {0x7FFFFFFF, 0, L"2068-01-19 03:14:07.000"},
  };
  ExpectTimes(std::begin(cases), std::end(cases));
  std::wstring text = L"kept";
  EXPECT_FALSE(FormatTriggerEventTime({INT32_MIN, 0, 0, 0, 0}, &text)) << "before 1970";
  EXPECT_EQ(text, L"kept");
}

TEST(TriggerEventTime, TheBaseIsComputedOnceForTheModule) {
  // The base instant came from the first call of this process (any zone above); it is the
  // same value whatever the zone is now.
  const std::int64_t base = TriggerEventBaseTime();
  testzone::CScopedZone zone("Europe/Berlin");
  EXPECT_EQ(TriggerEventBaseTime(), base);
}

class TriggerEventFolder : public testing::Test {
 protected:
  std::wstring Wide(const KestraTest::CTestFolder& folder) const {
    return platform::Utf8ToWide(folder.path().string());
  }
  KestraTest::CTestFolder m_a{"trigger-a"};
  KestraTest::CTestFolder m_b{"trigger-b"};
};

TEST_F(TriggerEventFolder, TheCacheFollowsTheFolderAskedFor) {
  KestraTest::CTestFolder::Write(m_a / "triggerEventInfo.dat", TriggerEventFile({{1, 0, 0, 1, 0}, {2, 0, 0, 2, 0}}));
  KestraTest::CTestFolder::Write(m_b / "triggerEventInfo.dat", TriggerEventFile({{3, 0, 0, 3, 0}}));
  CTriggerEventCache cache;
  cache.Use(Wide(m_a) + L"/");
  EXPECT_EQ(cache.Folder(), Wide(m_a)) << "kept without the trailing separator";
  EXPECT_EQ(cache.GetCount(), 2u);

  // The same folder is served from the cache, with or without the separator.
  KestraTest::CTestFolder::Write(m_a / "triggerEventInfo.dat", TriggerEventFile({}));
  cache.Use(Wide(m_a));
  EXPECT_EQ(cache.GetCount(), 2u);
  // Another folder reloads.
  cache.Use(Wide(m_b));
  ASSERT_EQ(cache.GetCount(), 1u);
  EXPECT_EQ(cache.GetAt(0)->pre, 3);
  EXPECT_EQ(cache.GetAt(1), nullptr);
  EXPECT_EQ(cache.GetAt(-1), nullptr);
  cache.Use(Wide(m_a));
  EXPECT_EQ(cache.GetCount(), 0u);
}

TEST_F(TriggerEventFolder, AnEmptyCacheIsLoadedAgainOnEveryCall) {
  CTriggerEventCache cache;
  cache.Use(Wide(m_a));
  EXPECT_EQ(cache.GetCount(), 0u) << "no file";
  KestraTest::CTestFolder::Write(m_a / "triggerEventInfo.dat", TriggerEventFile({{1, 0, 0, 1, 0}}));
  cache.Use(Wide(m_a));
  EXPECT_EQ(cache.GetCount(), 1u);
}

TEST_F(TriggerEventFolder, AFileThatIsNoRegularFileGivesNoEvents) {
  ASSERT_EQ(mkfifo((m_a / "triggerEventInfo.dat").c_str(), 0600), 0);
  std::filesystem::create_directories(m_b / "triggerEventInfo.dat");
  CTriggerEventCache cache;
  cache.LoadTriggerEvents(Wide(m_a));  // a FIFO opened for reading would block for ever
  EXPECT_EQ(cache.GetCount(), 0u);
  EXPECT_EQ(cache.Folder(), Wide(m_a));
  cache.LoadTriggerEvents(Wide(m_b));
  EXPECT_EQ(cache.GetCount(), 0u);
}

}  // namespace
}  // namespace RecServerClient
