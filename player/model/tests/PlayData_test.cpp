// Play data objects: reads and seeks of the buffer object, the time tests both classes share,
// the file object that opens its file on use, and the play data a camera store answers (none
// for placeholders; a record file's decoded audio bytes that outlive the store's item).
#include "ItemTestSupport.h"
#include "ModelTestSupport.h"
#include "model/CPlayData.h"
#include "model/CPlayFile.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "recordfixture/PacketView.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>

namespace {

using namespace modeltest;
using recordings::Bytes;

timeval32 Tv(std::int32_t seconds, std::int32_t microseconds = 0) { return {seconds, microseconds}; }

Bytes Counting(std::size_t n) {
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t(0));
  return bytes;
}

TEST(PlayData, ReadsAndSeeksOfAHundredBytes) {
  const Bytes bytes = Counting(100);
  CPlayData data(Tv(10), Tv(20), bytes.data(), 100);
  ASSERT_TRUE(data.HasData());
  std::uint8_t buffer[64];
  struct Step {
    const char* what;
    int seek;  // -2: no seek
    bool seekResult;
    int length;
    int read;
    int first;  // the first byte read, when any
  } const steps[] = {
      {"64 from the start", -2, false, 64, 64, 0},
      {"the remaining 36", -2, false, 64, 36, 64},
      {"at the end", -2, false, 64, 0, -1},
      {"seek to the size", 100, true, 64, 0, -1},
      {"seek past the size fails", 101, false, 64, 0, -1},
      {"seek back", 40, true, 8, 8, 40},
      {"a negative seek fails and keeps the position", -1, false, 8, 8, 48},
      {"a read of 0", -2, false, 0, 0, -1},
  };
  for (const Step& s : steps) {
    if (s.seek != -2) {
      EXPECT_EQ(bool(data.Seek(s.seek)), s.seekResult) << s.what;
    }
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(data.Read(buffer, s.length), s.read) << s.what;
    if (s.first >= 0) {
      EXPECT_EQ(buffer[0], s.first) << s.what;
    }
  }
}

TEST(PlayData, WithoutBytesThereIsNoData) {
  const Bytes bytes = Counting(4);
  CPlayData none;
  CPlayData empty(Tv(1), Tv(2), bytes.data(), 0);
  CPlayData null(Tv(1), Tv(2), nullptr, 4);
  std::uint8_t buffer[4];
  for (CPlayData* data : {&none, &empty, &null}) {
    EXPECT_FALSE(data->HasData());
    EXPECT_EQ(data->Read(buffer, 4), 0);
  }
  EXPECT_EQ(none.GetBeginTime().tv_sec, 0);
  EXPECT_EQ(none.GetEndTime().tv_usec, 0);
}

TEST(PlayData, ContainsIsEndExclusiveAndIgnoresTheBeginMicroseconds) {
  CPlayData data(Tv(100, 500000), Tv(200, 250000), nullptr, 0);
  struct {
    timeval32 t;
    bool inside;
  } const cases[] = {
      {Tv(100), true},           // the begin second, before its microseconds
      {Tv(100, 999999), true},
      {Tv(99, 999999), false},
      {Tv(200), true},           // the end second, before its microseconds
      {Tv(200, 249999), true},
      {Tv(200, 250000), false},  // the end itself
      {Tv(201), false},
  };
  for (const auto& c : cases) EXPECT_EQ(bool(data.Contains(c.t)), c.inside) << c.t.tv_sec << "." << c.t.tv_usec;
}

CPlayFile::Parameter FileParameter(timeval32 begin, timeval32 end, const fs::path& path) {
  CPlayFile::Parameter p{};
  p.begin = begin;
  p.end = end;
  const std::u16string wide = path.u16string();
  std::memcpy(p.path, wide.data(), std::min<std::size_t>(wide.size(), 259) * sizeof(char16_t));
  return p;
}

TEST(PlayData, SameRangeComparesBothTimesAcrossTheTwoClasses) {
  CPlayData data(Tv(10, 5), Tv(20, 6), nullptr, 0);
  CPlayFile same(FileParameter(Tv(10, 5), Tv(20, 6), "/nowhere"));
  CPlayFile otherMicroseconds(FileParameter(Tv(10, 5), Tv(20, 7), "/nowhere"));
  CPlayFile otherBegin(FileParameter(Tv(11, 5), Tv(20, 6), "/nowhere"));
  EXPECT_TRUE(data.IsSameRange(&same));
  EXPECT_TRUE(same.IsSameRange(&data));
  EXPECT_FALSE(data.IsSameRange(&otherMicroseconds));
  EXPECT_FALSE(data.IsSameRange(&otherBegin));
  EXPECT_FALSE(data.IsSameRange(nullptr));
}

TEST(PlayData, AFileThatIsMissingIsTriedAgainOnEachUse) {
  const fs::path path = Folder("play-file") / "later.rec";
  fs::remove(path);
  CPlayFile file(FileParameter(Tv(1), Tv(2), path));
  std::uint8_t buffer[16];
  EXPECT_FALSE(file.HasData());
  EXPECT_EQ(file.Read(buffer, 16), 0);
  EXPECT_FALSE(file.Seek(0));

  recordings::WriteFile(path, Counting(10));
  EXPECT_TRUE(file.HasData());
  EXPECT_EQ(file.Read(buffer, 16), 10);
  EXPECT_EQ(buffer[9], 9);
  EXPECT_TRUE(file.Seek(4));  // the end of the file cleared by the seek
  EXPECT_EQ(file.Read(buffer, 2), 2);
  EXPECT_EQ(buffer[0], 4);

  CPlayFile unnamed;
  EXPECT_FALSE(unnamed.HasData());
  EXPECT_EQ(unnamed.GetBeginTime().tv_sec, 0);
}

// A record-file item whose bytes come from a real frame drawer.
class CDrawerItem final : public CSpanItem {
 public:
  CDrawerItem(std::int64_t begin, std::int64_t end, boost::shared_ptr<IPlayDrawer> drawer)
      : CSpanItem(begin, end), m_drawer(std::move(drawer)) {}
  void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) override {
    if (m_drawer) m_drawer->GetRawData(data, size, holder);
  }

 private:
  boost::shared_ptr<IPlayDrawer> m_drawer;
};

class PlayDataStoreTest : public testing::Test {
 public:
  static void SetUpTestSuite() { RegisterServers(); }

  static constexpr std::int64_t kBegin = 1704848400;  // 2024-01-10 10:00 in Tokyo
  static constexpr std::int64_t kEnd = kBegin + 60;

  testzone::CScopedZone zone{"JST-9"};
  CRangesProbe probe{1};
  CQueueStandIn queue;
};

TEST_F(PlayDataStoreTest, PlaceholdersGiveNothingAndLeaveThePointer) {
  CPlayMonitorFileStoreCamera store(1, &queue, nullptr, &probe.ranges, 1, nullptr);
  ASSERT_TRUE(store.InitPlaceholders());
  store.AddItems({CPlayMonitorFileStoreCamera::ItemPtr(new CDrawerItem(kBegin, kEnd, nullptr))}, {});
  const boost::shared_ptr<IPlayObject> sentinel(new CPlayData(Tv(7), Tv(8), nullptr, 0));
  struct {
    const char* what;
    std::int64_t t;
  } const placeholders[] = {
      {"a gap of the loaded hour (no data)", kBegin + 120},
      {"an hour not loaded (the null item)", kBegin + 5 * 3600},
  };
  for (const auto& p : placeholders) {
    boost::shared_ptr<IPlayObject> out = sentinel;
    EXPECT_FALSE(playdata::GetPlayData(store, Tv(std::int32_t(p.t)), out)) << p.what;
    EXPECT_EQ(out, sentinel) << p.what;
  }
  // A record file without bytes still answers, with its span and no data.
  boost::shared_ptr<IPlayObject> out;
  ASSERT_TRUE(playdata::GetPlayData(store, Tv(std::int32_t(kBegin + 30), 400000), out));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->GetBeginTime().tv_sec, kBegin);
  EXPECT_EQ(out->GetEndTime().tv_sec, kEnd);
  EXPECT_EQ(out->GetEndTime().tv_usec, 0);
  EXPECT_FALSE(out->HasData());
}

// The bytes of an H.264 recording with G.711 audio are the record store's decoded audio (16-bit
// PCM of the standard mu-law table, as ffmpeg decodes the same packets), and they stay readable
// after the store dropped the item and the drawer is gone.
TEST_F(PlayDataStoreTest, RecordedAudioBytesOutliveTheStoresItem) {
  const recordings::CCoreLibraryFolder library(Folder("kestralib-playdata") / "KestraLib", {"DecodeH264", "SoundG711"},
                                               {recordings::models::All()[0]});
  constexpr int kFrames = 12;
  const recordings::CVideoClip clip = recordings::MakeH264Clip(Folder("playdata-h264"), kFrames, 6, 160, 120, false);
  recordings::CRecording r = recordings::CRecording::Of(clip, u"H264", recordings::models::kH264G711, 340);
  r.audio = recordings::MakeMuLawFrames(Folder("playdata-h264"), kFrames, 160);
  const Bytes expected = recordfixture::DecodeMuLaw(Folder("playdata-h264"), recordings::Join(r.audio));
  ASSERT_EQ(expected.size(), std::size_t(kFrames) * 320);
  const fs::path path = WriteRecord("playdata-h264.rec", r);

  boost::shared_ptr<IPlayObject> data;
  {
    CPlayMonitorFileStoreCamera store(1, &queue, nullptr, &probe.ranges, 1, nullptr);
    ASSERT_TRUE(store.InitPlaceholders());
    auto drawer = boost::shared_ptr<IPlayDrawer>(new CPlayFileItemDrawBasic(path.wstring(), kBegin, kEnd));
    ASSERT_TRUE(drawer->IsValid());
    store.AddItems({CPlayMonitorFileStoreCamera::ItemPtr(new CDrawerItem(kBegin, kEnd, std::move(drawer)))}, {});
    ASSERT_TRUE(playdata::GetPlayData(store, Tv(std::int32_t(kBegin + 10)), data));
    store.TrimAround(kBegin + 6 * 3600);  // the item leaves the store with its drawer
  }
  ASSERT_TRUE(data->HasData());
  EXPECT_TRUE(data->Contains(Tv(std::int32_t(kBegin))));
  EXPECT_FALSE(data->Contains(Tv(std::int32_t(kEnd))));
  Bytes read(expected.size() + 100);
  std::size_t total = 0;
  for (int n; (n = data->Read(read.data() + total, 1000)) > 0;) total += std::size_t(n);
  read.resize(total);
  EXPECT_TRUE(read == expected) << read.size() << " bytes read";
}

}  // namespace
