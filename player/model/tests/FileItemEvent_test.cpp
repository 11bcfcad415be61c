// The event item, its frame drawer and the event limit placard over real record files: ready
// or broken from construction with the span reported at once, the frame index of a play time,
// one decode per frame index, files read as stored (no conversion), no raw bytes, damaged
// frames, destruction, and the black limit placard that reports no picture and no mark.
#include "ModelTestSupport.h"
#include "model/CPlayFileItemDrawEvent.h"
#include "model/CPlayFileItemEvent.h"
#include "model/CPlayFileItemLimitBasic.h"
#include "model/CPlayFileItemLimitEvent.h"
#include "model/StateDrawers.h"
#include "base/CResourceText.h"

#include <gtest/gtest.h>

namespace {

using namespace modeltest;
using recordings::Bytes;

constexpr std::int64_t kBegin = 1704848400;  // 2024-01-10 10:00 in Tokyo
constexpr std::int64_t kEnd = kBegin + 5;    // ten frames over five seconds

// An event item needs no download or parse queue, just the ranges and a path, because it checks
// its file in the constructor.
class EventItemTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    RegisterServers();
    ASSERT_TRUE(CResourceText::GetInstance()->IsLoaded());
  }

  std::unique_ptr<CPlayFileItemEvent> Make(const std::wstring& path) {
    return std::make_unique<CPlayFileItemEvent>(&probe.ranges, 1, kBegin, kEnd, path);
  }
  // Looks an hour past the item's end, so that a span stored too long would show.
  std::optional<TimeSpan64> Span() { return probe.Span(kBegin, kEnd + 3600); }

  CRangesProbe probe{1};
  // Not static, so the record is written afresh for each test, and a test cannot be affected by
  // what another did to the file.
  const fs::path jpeg = WriteJpegRecord("event-jpeg.rec");
};

TEST_F(EventItemTest, ReadyOrBrokenFromConstructionWithTheSpanReportedAtOnce) {
  const fs::path garbage = Folder("records") / "event-garbage.rec";
  recordings::WriteFile(garbage, Bytes(2048, 0xA5));
  // The last row is a proper record file without frames. It shows that being readable is not
  // enough; the check also wants at least one frame.
  struct {
    const char* name;
    std::wstring path;
    int state;
  } const cases[] = {
      {"readable", jpeg.wstring(), IPlayFileItem::kReady},
      {"empty path", L"", IPlayFileItem::kBroken},
      {"missing", (Folder("records") / "event-missing.rec").wstring(), IPlayFileItem::kBroken},
      {"not a record file", garbage.wstring(), IPlayFileItem::kBroken},
      {"no frames", WriteJpegRecord("event-no-frames.rec", 340, std::vector<Bytes>{}).wstring(), IPlayFileItem::kBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The probe is shared by the rows and its count keeps growing, so each row compares with the
    // number it started from.
    const int before = probe.notifications;
    auto item = Make(c.path);
    EXPECT_EQ(item->GetState(), c.state);
    EXPECT_TRUE(item->IsReady());
    // A broken item reports its full span as well.
    EXPECT_EQ(Span(), (TimeSpan64{kBegin, kEnd}));
    EXPECT_EQ(probe.notifications, before + 1);
    if (c.state == IPlayFileItem::kReady) {
      EXPECT_TRUE(Is<CPlayFileItemDrawEvent>(item->GetDrawer()));
    } else {
      EXPECT_TRUE(Is<CPlayDrawerBroken>(item->GetDrawer()));
      platform::CImage target;
      // True means that the item has dealt with the request, even though the broken drawer
      // supplies no picture.
      EXPECT_TRUE(item->PrepareImage(&target, int(kBegin), 0, nullptr));
      EXPECT_FALSE(InkOf(RenderPlacard(*item, 600, 400)).box.isEmpty()) << "the broken placard shows";
    }
    EXPECT_EQ(item->GetName(), c.path);
    EXPECT_FALSE(item->IsPlaceholder());
    EXPECT_FALSE(item->IsLimit());
    EXPECT_TRUE(item->IsValid());
    // Destroyed explicitly so that the removal can be checked, and so that the next row, which
    // uses the same begin, does not find this row's span.
    item.reset();
    EXPECT_FALSE(Span()) << "destruction takes the span away";
  }
}

// The empty registry surrounds the construction alone. The state is read after the block has
// ended, so the result of the constructor's check is what counts.
TEST_F(EventItemTest, WithoutTheReaderClassTheItemIsBroken) {
  std::unique_ptr<CPlayFileItemEvent> item;
  {
    CEmptyClassRegistry none;
    item = Make(jpeg.wstring());
  }
  EXPECT_EQ(item->GetState(), IPlayFileItem::kBroken);
  EXPECT_EQ(Span(), (TimeSpan64{kBegin, kEnd}));
}

// Ten frames over five seconds give half a second each. At 2.4 s the index is 2.4 / 0.5 = 4.8, cut
// to 4. Times before the begin give frame 0; at the end the quotient would be 10, and it is held
// at the last index, 9.
TEST_F(EventItemTest, FrameIndexOfPlayTimes) {
  CPlayFileItemDrawEvent drawer(jpeg.wstring(), kBegin, kEnd);
  ASSERT_TRUE(drawer.IsValid());
  ASSERT_EQ(drawer.GetFrameCount(), 10);
  struct {
    std::int64_t seconds;
    int microseconds;
    int frame;
  } const cases[] = {
      {kBegin - 1, 0, 0},      {kBegin, 0, 0},          {kBegin, 499999, 0}, {kBegin, 500000, 1},
      {kBegin + 2, 400000, 4}, {kBegin + 4, 999999, 9}, {kEnd, 0, 9},        {kEnd + 60, 0, 9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(drawer.FrameIndex(int(c.seconds), c.microseconds), c.frame) << c.seconds - kBegin << " s " << c.microseconds;
}

// The picture is kept per frame index and not per play time: 2.4 s and 2.45 s both fall in frame
// 4, so the second call fetches nothing. The end falls in frame 9 and costs a second fetch.
TEST_F(EventItemTest, TheSameFrameIndexDecodesOnce) {
  CPlayFileItemDrawEvent drawer(jpeg.wstring(), kBegin, kEnd);
  ASSERT_TRUE(drawer.IsValid());
  platform::CImage target;
  ASSERT_TRUE(drawer.PrepareImage(&target, int(kBegin + 2), 400000, nullptr));
  EXPECT_EQ(target.GetWidth(), 320);
  EXPECT_EQ(drawer.GetFetchCount(), 1);
  ASSERT_TRUE(drawer.PrepareImage(&target, int(kBegin + 2), 450000, nullptr));  // frame 4 again
  EXPECT_EQ(drawer.GetFetchCount(), 1);
  ASSERT_TRUE(drawer.PrepareImage(&target, int(kEnd), 0, nullptr));
  EXPECT_EQ(drawer.GetFetchCount(), 2);
  drawer.ReleaseResources();
  ASSERT_TRUE(drawer.PrepareImage(&target, int(kEnd), 0, nullptr));
  EXPECT_EQ(drawer.GetFetchCount(), 3) << "released: the frame is fetched again";
}

// A frame that is no JPEG picture passes the check (which only counts frames) and turns the
// item broken when it is first drawn.
TEST_F(EventItemTest, AFrameThatIsNoPictureTurnsTheItemBrokenWhenDrawn) {
  const recordings::CVideoClip& clip = JpegClip();
  std::vector<Bytes> frames = clip.frames;
  // Frame 4 covers 2.0 s up to 2.5 s. The draw at 1.6 s uses frame 3 and works; the one at 2.0 s
  // is the first to touch the damaged frame.
  frames[4] = Bytes(3000, 0x42);
  auto item = Make(WriteJpegRecord("event-damaged.rec", 340, frames).wstring());
  ASSERT_EQ(item->GetState(), IPlayFileItem::kReady);
  platform::CImage target;
  EXPECT_TRUE(item->PrepareImage(&target, int(kBegin + 1), 600000, nullptr));
  EXPECT_FALSE(target.IsNull());
  EXPECT_TRUE(item->PrepareImage(&target, int(kBegin + 2), 0, nullptr)) << "a broken frame reports success";
  EXPECT_EQ(item->GetState(), IPlayFileItem::kBroken);
  EXPECT_TRUE(Is<CPlayDrawerBroken>(item->GetDrawer()));
  EXPECT_EQ(Span(), (TimeSpan64{kBegin, kEnd})) << "a broken item keeps its span";
}

// The outputs hold marker values beforehand, so it can be seen that the call wrote to none of
// them.
TEST_F(EventItemTest, NoRawBytesSoThePlayDataHoldsNone) {
  auto item = Make(jpeg.wstring());
  int sentinel = 0;
  void* data = &sentinel;
  int size = 77;
  boost::shared_ptr<const CPlayRawData> holder;
  item->GetRawData(&data, &size, &holder);
  EXPECT_EQ(data, &sentinel);
  EXPECT_EQ(size, 77);
  EXPECT_FALSE(holder);
}

TEST_F(EventItemTest, StatesWithoutMeaningKeepTheDrawerAndUsedItemsLeaveTheSpan) {
  auto item = Make(jpeg.wstring());
  const auto drawer = item->GetDrawer();
  // The number is stored so that GetState returns it, but the frame drawer stays in front, as an
  // event item has no download or parse phase to show.
  for (int state : {IPlayFileItem::kDownloading, IPlayFileItem::kDownloaded, IPlayFileItem::kParsing}) {
    item->SetState(state);
    EXPECT_EQ(item->GetState(), state);
    EXPECT_EQ(item->GetDrawer(), drawer);
  }
  item->SetState(IPlayFileItem::kReceiveError);
  EXPECT_TRUE(Is<CPlayDrawerReceiveError>(item->GetDrawer()));
  item->SetPath(L"/elsewhere.rec");
  EXPECT_EQ(item->GetPath(), L"/elsewhere.rec");
  // The name remains the path from construction, while GetPath follows SetPath.
  EXPECT_EQ(item->GetName(), jpeg.wstring());

  item->MarkUsed();  // a stored item of the same begin owns the span
  item.reset();
  EXPECT_EQ(Span(), (TimeSpan64{kBegin, kEnd}));
}

TEST_F(EventItemTest, TheEventLimitIsBlackWithoutAPictureOrAMark) {
  CPlayFileItemLimitEvent limit(&probe.ranges, 4, kBegin);
  EXPECT_EQ(limit.GetBeginTime(), kBegin);
  EXPECT_EQ(limit.GetEndTime(), kBegin);
  EXPECT_EQ(limit.GetTimeRange(), (TimeSpan64{kBegin, kBegin}));
  EXPECT_EQ(limit.GetIndex(), 4);
  EXPECT_TRUE(limit.IsPlaceholder());
  EXPECT_FALSE(limit.IsLimit());
  // Differs from the continuous limit, whose IsReady is true.
  EXPECT_FALSE(limit.IsReady());
  EXPECT_TRUE(probe.ranges.GetRanges(kBegin - 100, kBegin + 100).empty()) << "no camera mark";
  limit.SetPath(L"/rec/x.rec");
  EXPECT_EQ(limit.GetPath(), L"");

  platform::CImage target;
  target.Create(4, 4, 24);
  EXPECT_FALSE(limit.PrepareImage(&target, int(kBegin), 0, nullptr)) << "a monitor showing it has no picture";
  EXPECT_TRUE(target.IsNull());
  const QImage black = RenderPlacard(limit, 600, 400);
  // No ink alone would not tell which colour the background has, so the centre and a corner are
  // read as well.
  EXPECT_TRUE(InkOf(black).box.isEmpty());
  EXPECT_EQ(black.pixelColor(300, 200), QColor(Qt::black));
  EXPECT_EQ(black.pixelColor(0, 0), QColor(Qt::black));

  // The continuous limit answers true.
  CPlayFileItemLimitBasic basic(nullptr, 4, kBegin, 1);
  // The bitmap was dropped by the event limit above, so the target gets a new one before the
  // continuous limit is asked.
  target.Create(4, 4, 24);
  EXPECT_TRUE(basic.PrepareImage(&target, int(kBegin), 0, nullptr));
}

}  // namespace
