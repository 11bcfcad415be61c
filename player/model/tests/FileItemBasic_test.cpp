// The basic file item through its states with stand-ins for the download and parse queues
// and real record files for the check: the drawer of each state, the downloaded-range report
// of each transition, destruction, the format probe and the limit item.
#include "ModelTestSupport.h"
#include "model/CPlayFileItemBasic.h"
#include "model/CPlayFileItemDrawBasic.h"
#include "model/CPlayFileItemFormat.h"
#include "model/CPlayFileItemLimitBasic.h"
#include "model/PlacardItems.h"
#include "model/StateDrawers.h"
#include "base/CResourceText.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace {

using namespace modeltest;

// Seconds since the epoch. The value is below 2147483647, so the int(kBegin) casts made for
// PrepareImage lose nothing.
constexpr std::int64_t kBegin = 1704848400;  // 2024-01-10 10:00 in Tokyo
constexpr std::int64_t kEnd = kBegin + 60;

class FileItemTest : public testing::Test {
 public:
  static void SetUpTestSuite() {
    RegisterServers();
    ASSERT_TRUE(CResourceText::GetInstance()->IsLoaded());
  }

  std::unique_ptr<CPlayFileItemBasic> Make(const fs::path& path, CParserStandIn* parser = nullptr) {
    return std::make_unique<CPlayFileItemBasic>(&probe.ranges, 1, kBegin, kEnd, path.wstring(),
                                                parser != nullptr ? parser : &this->parser, &downloader);
  }
  // The window runs an hour past the item's end, so a stored span that reached beyond kEnd would
  // come back different from the expected one.
  std::optional<TimeSpan64> Span() { return probe.Span(kBegin, kEnd + 3600); }

  // The index must match the 1 that Make passes to the item, as the probe looks at one camera's
  // ranges.
  CRangesProbe probe{1};
  CDownloadStandIn downloader;
  CParserStandIn parser;
};

// The path names no real file. That is enough here, because construction requests the download and
// does not open the file; the check starts with kDownloaded.
TEST_F(FileItemTest, ANewItemIsDownloadingAndRequestedOnce) {
  const auto item = Make("/rec/20240110100000.rec");
  EXPECT_EQ(item->GetState(), IPlayFileItem::kDownloading);
  EXPECT_TRUE(Is<CPlayDrawerDownloading>(item->GetDrawer()));
  // Nothing but the constructor has run yet, so the one request counted was made by it.
  EXPECT_EQ(downloader.Requests(item.get()), 1);
  EXPECT_FALSE(item->IsReady());
  EXPECT_EQ(probe.notifications, 0);
  EXPECT_EQ(item->GetName(), L"/rec/20240110100000.rec");
  item->SetPath(L"/rec/other.rec");
  EXPECT_EQ(item->GetPath(), L"/rec/other.rec");
  // The name is the path given at construction, and SetPath leaves it alone. A later comparison by
  // name still works after the path has moved.
  EXPECT_EQ(item->GetName(), L"/rec/20240110100000.rec");
  EXPECT_FALSE(item->IsPlaceholder());
  EXPECT_FALSE(item->IsLimit());
  EXPECT_TRUE(item->IsValid());
  EXPECT_EQ(item->GetIndex(), 1);
  EXPECT_EQ(item->GetTimeRange(), (TimeSpan64{kBegin, kEnd}));
  // The lock is re-entrant, as the view holds it across a repaint's drawing calls.
  item->Lock();
  EXPECT_FALSE(item->IsReady());
  item->Unlock();
}

// Setting the state an item already has must have no side effects: no second download request, no
// new drawer and no further range report.
TEST_F(FileItemTest, TheCurrentStateAgainChangesNothing) {
  const auto item = Make("/rec/a.rec");
  // The pointers are compared, not the drawer types, so a fresh drawer of the same type would fail
  // the test too.
  const auto drawer = item->GetDrawer();
  item->SetState(IPlayFileItem::kDownloading);
  EXPECT_EQ(item->GetDrawer(), drawer);
  EXPECT_EQ(downloader.Requests(item.get()), 1);
  item->SetState(IPlayFileItem::kBroken);
  const auto broken = item->GetDrawer();
  // Taken after the first switch to broken, which does report the span. What follows must add
  // nothing to this number.
  const int notified = probe.notifications;
  item->SetState(IPlayFileItem::kBroken);
  EXPECT_EQ(item->GetDrawer(), broken);
  EXPECT_EQ(probe.notifications, notified);
}

// Each transition: the drawer it leaves in front and the AddRange calls it makes.
TEST_F(FileItemTest, DrawersAndRangeReportsPerState) {
  // Each row holds a pointer to an instance of the Is template, so the loop can test for a
  // different drawer type per row. A row expects a report exactly where it expects the item to be
  // ready.
  struct {
    const char* name;
    int state;
    bool (*drawer)(const boost::shared_ptr<IPlayDrawer>&);
    bool ready;
    int notifications;
  } const cases[] = {
      {"ready before the check keeps the downloading drawer", IPlayFileItem::kReady, Is<CPlayDrawerDownloading>, false, 0},
      {"broken", IPlayFileItem::kBroken, Is<CPlayDrawerBroken>, true, 1},
      {"receive error", IPlayFileItem::kReceiveError, Is<CPlayDrawerReceiveError>, true, 1},
      {"parsing", IPlayFileItem::kParsing, Is<CPlayFileItemDrawerParsing>, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new probe per row starts its count at zero. It is declared before the item because the
    // item's destructor still uses the ranges.
    CRangesProbe ranges(1);
    CPlayFileItemBasic item(&ranges.ranges, 1, kBegin, kEnd, L"/rec/a.rec", &parser, &downloader);
    item.SetState(c.state);
    EXPECT_EQ(item.GetState(), c.state);
    EXPECT_TRUE(c.drawer(item.GetDrawer()));
    // Readiness follows the drawer in front and not the state number: in the first row the state
    // is kReady, yet IsReady is false because the downloading drawer is still there.
    EXPECT_EQ(item.IsReady(), c.ready);
    EXPECT_EQ(ranges.notifications, c.notifications);
    EXPECT_EQ(bool(ranges.Span(kBegin, kEnd)), c.notifications > 0);
  }
}

// One SetState(kDownloaded) runs the whole check before it returns, so afterwards the end state is
// all that can be seen. The parser's callback is used to look at the item halfway through.
TEST_F(FileItemTest, CheckOfAValidFileGoesThroughParsingToTheFrameDrawer) {
  for (const int version : {224, 340}) {
    SCOPED_TRACE(version);
    CRangesProbe ranges(1);
    CParserStandIn watching;
    std::vector<std::string> seen;
    // Runs at the moment the item is handed to the parser and notes which drawer is in front then.
    // One entry in the list also proves that the item was added once.
    watching.onAdd = [&](IPlayFileItem* added) {
      // The downcast holds because this parser is given to no other item than the one below.
      auto* basic = static_cast<CPlayFileItemBasic*>(added);
      seen.push_back(Is<CPlayFileItemDrawerParsing>(basic->GetDrawer()) ? "parsing" : "other");
    };
    CPlayFileItemBasic item(&ranges.ranges, 1, kBegin, kEnd, WriteJpegRecord("valid.rec", version).wstring(),
                            &watching, &downloader);
    item.SetState(IPlayFileItem::kDownloaded);
    EXPECT_EQ(seen, (std::vector<std::string>{"parsing"}));
    EXPECT_EQ(item.GetState(), IPlayFileItem::kReady);
    EXPECT_TRUE(Is<CPlayFileItemDrawBasic>(item.GetDrawer()));
    EXPECT_TRUE(item.IsReady());
    // The parsing drawer is not a ready one and reports nothing, so the single report comes from
    // the frame drawer at the end.
    EXPECT_EQ(ranges.notifications, 1);
    EXPECT_EQ(ranges.Span(kBegin, kEnd), (TimeSpan64{kBegin, kEnd}));
  }
}

// Both ways to fail are covered: a path with no file, and a file that exists but is filled with
// one repeated byte. The span is reported in either case, since broken counts as ready.
TEST_F(FileItemTest, CheckOfAnInvalidFileEndsBrokenAndReportsTheSpan) {
  const fs::path garbage = Folder("records") / "garbage.rec";
  recordings::WriteFile(garbage, recordings::Bytes(4096, 0x5A));
  struct {
    const char* name;
    fs::path path;
  } const cases[] = {{"missing", Folder("records") / "missing.rec"}, {"not a record file", garbage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CRangesProbe ranges(1);
    CPlayFileItemBasic item(&ranges.ranges, 1, kBegin, kEnd, c.path.wstring(), &parser, &downloader);
    item.SetState(IPlayFileItem::kDownloaded);
    EXPECT_EQ(item.GetState(), IPlayFileItem::kBroken);
    EXPECT_TRUE(Is<CPlayDrawerBroken>(item.GetDrawer()));
    EXPECT_EQ(ranges.notifications, 1);
  }
}

// Covers an item that was set to kReady before its file was checked, and then goes through the
// check after all.
TEST_F(FileItemTest, CheckAfterTheListGettersReadyRemovesThenAddsTheSpan) {
  // A span already stored under the item's begin (AddRange keeps the first one): entering
  // parsing from ready removes it, so the check's report stores the item's own span.
  probe.ranges.AddRange(1, kBegin, kBegin + 5);
  const auto item = Make(WriteJpegRecord("early-ready.rec"));
  item->SetState(IPlayFileItem::kReady);
  // The one notification is from the direct AddRange call above. Setting kReady before the check
  // adds none, as the table test shows for that state.
  EXPECT_EQ(probe.notifications, 1);
  item->SetState(IPlayFileItem::kDownloaded);
  EXPECT_EQ(item->GetState(), IPlayFileItem::kReady);
  // Removing the old span is not counted, so the second notification is the check's own AddRange.
  // Without the removal the span would still end at kBegin + 5, and the comparison below would
  // fail.
  EXPECT_EQ(probe.notifications, 2);
  EXPECT_EQ(Span(), (TimeSpan64{kBegin, kEnd}));
}

// The same valid file gives one report with a running parser and three with a stopped one. The
// item turns broken on the way, but SetState carries on with the check and the readable file
// decides the end state.
TEST_F(FileItemTest, AStoppedParserMakesBrokenOnlyAPassingState) {
  CParserStandIn stopped(false);
  const auto item = Make(WriteJpegRecord("stopped-parser.rec"), &stopped);
  item->SetState(IPlayFileItem::kDownloaded);
  // The stopped parser was still asked once; the item does not look first whether it is running.
  EXPECT_EQ(stopped.Added(item.get()), 1);
  EXPECT_EQ(item->GetState(), IPlayFileItem::kReady);
  EXPECT_TRUE(Is<CPlayFileItemDrawBasic>(item->GetDrawer()));
  // Broken (ready), parsing with the broken drawer (ready), then ready.
  EXPECT_EQ(probe.notifications, 3);
}

TEST_F(FileItemTest, ACancelledDownloadShowsTheReceiveError) {
  const auto item = Make("/rec/a.rec");
  item->MarkCancelled();
  // MarkCancelled changes no state by itself. Whoever finishes the download picks the state from
  // the flag, and this line plays that part as CLateWorkerDownloader::Work does.
  item->SetState(item->IsCancelled() ? IPlayFileItem::kReceiveError : IPlayFileItem::kDownloaded);
  EXPECT_TRUE(Is<CPlayDrawerReceiveError>(item->GetDrawer()));
  platform::CImage target;
  // The target starts with a bitmap, so that IsNull below proves the drawer dropped it. A target
  // that was empty from the start would prove nothing.
  target.Create(4, 4, 24);
  EXPECT_TRUE(item->PrepareImage(&target, int(kBegin), 0, nullptr));
  EXPECT_TRUE(target.IsNull());
}

// An unused item takes its span away when it dies. A used one leaves it, because MarkUsed says
// that the span now belongs to another item.
TEST_F(FileItemTest, DestructionCancelsThenRemovesTheSpanUnlessUsed) {
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used);
    CRangesProbe ranges(1);
    CDownloadStandIn queue;
    CParserStandIn jobs;
    auto item = std::make_unique<CPlayFileItemBasic>(&ranges.ranges, 1, kBegin, kEnd, L"/rec/a.rec", &jobs, &queue);
    item->SetState(IPlayFileItem::kBroken);
    // Makes sure there is a span to lose; otherwise the unused case would pass without any
    // removal.
    ASSERT_TRUE(ranges.Span(kBegin, kEnd));
    if (used) item->MarkUsed();
    IPlayFileItem* const raw = item.get();
    item.reset();
    EXPECT_EQ(queue.Cancels(raw), 1);
    EXPECT_EQ(jobs.Removed(raw), 1);
    EXPECT_EQ(bool(ranges.Span(kBegin, kEnd)), used);
    // The count is still the one from the broken state: removing a span does not raise it.
    EXPECT_EQ(ranges.notifications, 1);
  }
}

// A download worker that is still busy with the item when its last holder lets it go: Cancel
// waits for it, and it finishes with the item's late SetState (cancelled: receive error, a
// ready drawer, so the span is reported).
class CLateWorkerDownloader : public CDownloadStandIn {
 public:
  // Called from the item's destructor. It lets the worker go and then blocks until the worker is
  // done, so the late SetState falls inside the destruction. The wait ends after ten seconds at
  // the latest, which turns a lost worker into a failed test and not a hang.
  void Cancel(IPlayFileItem* item) override {
    CDownloadStandIn::Cancel(item);
    std::unique_lock<std::mutex> hold(m_lock);
    m_cancelling = true;
    m_changed.notify_all();
    m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_done; });
  }
  // Runs on the worker thread. It holds back until Cancel has begun, changes the item's state, and
  // then releases Cancel. The item is still usable meanwhile because its destructor is waiting in
  // Cancel.
  void Work(IPlayFileItem* item) {
    {
      // The inner block gives the lock back before SetState. Work locks the same non-recursive
      // mutex again further down and would block on itself if this one were still held.
      std::unique_lock<std::mutex> hold(m_lock);
      m_changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_cancelling; });
    }
    item->SetState(item->IsCancelled() ? IPlayFileItem::kReceiveError : IPlayFileItem::kDownloaded);
    std::lock_guard<std::mutex> hold(m_lock);
    // Set after SetState has returned, so the destructor cannot go on while the worker is still
    // inside the item.
    m_done = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  // The flags, guarded by m_lock, remember what has happened. A notification sent before the other
  // side waits is not lost, since wait_for tests the flag first.
  bool m_cancelling = false;
  bool m_done = false;
};

TEST_F(FileItemTest, ASpanRemovedAtDestructionDoesNotComeBackWithALateSetState) {
  CLateWorkerDownloader late;
  auto item = std::make_unique<CPlayFileItemBasic>(&probe.ranges, 1, kBegin, kEnd, L"/rec/a.rec", &parser, &late);
  // Marked before the thread starts, so the worker is sure to see the flag and choose the receive
  // error, which needs no file.
  item->MarkCancelled();
  // The raw pointer is copied into the lambda here, before reset empties the unique_ptr.
  std::thread worker([&late, raw = item.get()] { late.Work(raw); });
  item.reset();
  worker.join();
  // Exactly one report proves that the late state change did take place; with zero the next check
  // would pass for the wrong reason.
  EXPECT_EQ(probe.notifications, 1) << "the worker's late state change reported the span";
  // Holds because the destructor cancels first and removes the span afterwards. The other way
  // round, the worker's report would put the span back after the removal.
  EXPECT_FALSE(Span()) << "the span of a destroyed item stayed";
}

// The file is a valid record, so each failure below comes from the empty registry alone. The item
// turns broken, the format is unknown, the drawer throws on a picture and leaves raw-data outputs
// as they were.
TEST_F(FileItemTest, WithoutTheReaderClassEveryCheckFailsCleanly) {
  const fs::path path = WriteJpegRecord("no-class.rec");
  CEmptyClassRegistry empty;
  const auto item = Make(path);
  item->SetState(IPlayFileItem::kDownloaded);
  EXPECT_EQ(item->GetState(), IPlayFileItem::kBroken);
  CPlayFileItemFormat format(path.wstring());
  EXPECT_EQ(format.GetFormat(), CPlayFileItemFormat::kUnknown);
  CPlayFileItemDrawBasic drawer(path.wstring(), kBegin, kEnd);
  platform::CImage target;
  EXPECT_THROW(drawer.PrepareImage(&target, int(kBegin), 0, nullptr), const wchar_t*);
  // Both outputs start with values the drawer would not produce, so unchanged values show that
  // nothing was written.
  void* data = &target;
  int size = 5;
  drawer.GetRawData(&data, &size, nullptr);
  EXPECT_EQ(data, &target);
  EXPECT_EQ(size, 5);
}

// All four files share the .rec ending, so the answer has to come from their content.
TEST_F(FileItemTest, FormatOfRecordFiles) {
  const recordings::CVideoClip h264 = recordings::MakeH264Clip(Folder("h264-clip"), 5, 5, 160, 120, false);
  const recordings::CVideoClip mpeg4 = recordings::MakeMpeg4Clip(Folder("mpeg4-clip"), 5, 5, 160, 120);
  const fs::path garbage = Folder("records") / "format-garbage.rec";
  recordings::WriteFile(garbage, recordings::Bytes(512, 0x11));
  struct {
    const char* name;
    fs::path path;
    int format;
  } const cases[] = {
      {"jpeg", WriteJpegRecord("format-jpeg.rec"), CPlayFileItemFormat::kJpeg},
      {"h264", WriteRecord("format-h264.rec", recordings::CRecording::Of(h264, u"H264", 0, 340)), CPlayFileItemFormat::kH264},
      {"mpeg4", WriteRecord("format-mpeg4.rec", recordings::CRecording::Of(mpeg4, u"Mpeg4", 0, 340)), CPlayFileItemFormat::kMpeg4},
      {"not a record file", garbage, CPlayFileItemFormat::kUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(CPlayFileItemFormat(c.path.wstring()).GetFormat(), c.format) << c.name;
}

// An unknown answer may be due to a file that has not arrived yet, so it is not stored. A known
// one is stored and needs no second look at the file.
TEST_F(FileItemTest, AnUnknownFormatIsAskedAgainAKnownOneIsKept) {
  const fs::path later = Folder("records") / "appears-later.rec";
  // A file left by an earlier run would make the first answer known, and copy_file below fails
  // when its target exists. Removing a file that is not there is no error.
  fs::remove(later);
  CPlayFileItemFormat missing(later.wstring());
  EXPECT_EQ(missing.GetFormat(), CPlayFileItemFormat::kUnknown);
  EXPECT_EQ(missing.GetFormat(), CPlayFileItemFormat::kUnknown);
  fs::copy_file(WriteJpegRecord("source.rec"), later);
  EXPECT_EQ(missing.GetFormat(), CPlayFileItemFormat::kJpeg) << "the record store was not asked again";

  CPlayFileItemFormat known(WriteJpegRecord("kept.rec").wstring());
  EXPECT_EQ(known.GetFormat(), CPlayFileItemFormat::kJpeg);
  // With the file gone, a new look could not find a JPEG record, so the same answer must come from
  // the object.
  fs::remove(Folder("records") / "kept.rec");
  EXPECT_EQ(known.GetFormat(), CPlayFileItemFormat::kJpeg) << "the record store was asked again";
}

// A limit item has no length of its own: it begins and ends at kBegin and marks one whole side of
// that moment for its camera. With after 0 the side before is covered, with 1 the side from kBegin
// on.
TEST_F(FileItemTest, LimitItemSetsTheCamerasMark) {
  struct {
    unsigned char after;
    TimeSpan64 covered;
  } const cases[] = {{0, {kBegin - 100, kBegin}}, {1, {kBegin, kBegin + 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.after));
    CRangesProbe ranges(4);
    CPlayFileItemLimitBasic limit(&ranges.ranges, 4, kBegin, c.after);
    EXPECT_EQ(limit.GetBeginTime(), kBegin);
    EXPECT_EQ(limit.GetEndTime(), kBegin);
    EXPECT_EQ(limit.GetTimeRange(), (TimeSpan64{kBegin, kBegin}));
    EXPECT_EQ(limit.GetIndex(), 4);
    EXPECT_TRUE(limit.IsPlaceholder());
    EXPECT_FALSE(limit.IsLimit());
    EXPECT_TRUE(limit.IsReady());
    // The mark is cut to the 200 seconds asked for, so each case shows 100 of them: kBegin - 100
    // to kBegin, or kBegin to kBegin + 100.
    EXPECT_EQ(ranges.ranges.GetRanges(kBegin - 100, kBegin + 100), (std::vector<TimeSpan64>{c.covered}));
    platform::CImage target;
    target.Create(4, 4, 24);
    // The play time plays no part, so 0 will do. The answer is true although the target loses its
    // bitmap.
    EXPECT_TRUE(limit.PrepareImage(&target, 0, 0, nullptr));
    EXPECT_TRUE(target.IsNull());
    // Neither setter may disturb the item: the path stays empty and the placard rendered below is
    // still the grey one.
    limit.SetState(IPlayFileItem::kBroken);
    limit.SetPath(L"/rec/x.rec");
    EXPECT_EQ(limit.GetPath(), L"");
    const CInk ink = InkOf(RenderPlacard(limit, 600, 400));
    EXPECT_TRUE(ink.allGrey);
    EXPECT_FALSE(ink.box.isEmpty());
  }
}

}  // namespace
