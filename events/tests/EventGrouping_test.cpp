// Event grouping and delivery of the picture loop, as golden listener logs.
#include "EventFolder.h"

#include <atomic>
#include <thread>

namespace eventtest {
namespace {

using Lines = std::vector<std::string>;

// Runs a feed over a temporary folder of date-named pictures and compares what the listener was
// told with golden lines. Run is the usual path: write, start, wait for the event count, stop,
// check that the folder is empty, then read the log. Tests that need other contents, ages or a
// listener of their own call Write and Start directly. The journal belongs to the fixture and
// keeps growing, so a test that starts several feeds clears it before each one. Event times come
// from the file names, while file age only decides whether a run is ready for delivery.
class GroupingTest : public CEventFeedTest {
 protected:
  // Writes the files (content = name), starts the feed, waits for the events and the folder to
  // empty, stops, and gives the log.
  Lines Run(const std::vector<std::string>& names, const std::wstring& pattern, std::size_t events,
            std::map<std::wstring, std::wstring> keys = {}, const std::wstring& model = L"") {
    // The name doubles as content, so the bytes that Log prints show which file each picture came
    // from. Files exist before the feed starts and are 60 s old, well past the default
    // ReceiveTimeOut of 5.
    for (const auto& name : names) Write(name, name);
    Start(pattern, std::move(keys), model);
    // Run returns a value, so it needs the non-fatal EXPECT form: googletest's ASSERT macros work
    // only in functions returning void.
    EXPECT_TRUE(WaitForEvents(events));
    // Stopping comes before Log because the golden lists end with the thread's "stop" line.
    Stop();
    EXPECT_TRUE(FolderNames().empty());
    return Log();
  }
};

TEST_F(GroupingTest, OneEntryIsAnEventByItself) {
  EXPECT_EQ(Run({"120315093001.jpg"}, kSixGroups, 1),
            (Lines{"start", "new", "pic 1 09:30:01.000 120315093001.jpg",
                   "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:01.000", "stop"}));
}

// The limit is the mean gap plus the default IntervalAddSec: 333 ms + 10 s = 10333 ms.
TEST_F(GroupingTest, PicturesOfOneSecondFormOneEvent) {
  // Gaps of 333 ms: the mean is 333 and the gap limit 10333 ms.
  EXPECT_EQ(Run({"120315093001_0.jpg", "120315093001_333.jpg", "120315093001_666.jpg"}, kSevenGroups, 1),
            (Lines{"start", "new", "pic 1 09:30:01.000 120315093001_0.jpg",
                   "pic 1 09:30:01.333 120315093001_333.jpg", "pic 1 09:30:01.666 120315093001_666.jpg",
                   "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:01.666", "stop"}));
}

// All entries are one second apart, far inside the gap limit, so only the change of the eighth
// group from 1 to 2 can divide them.
TEST_F(GroupingTest, SequenceNumbersSplitRuns) {
  EXPECT_EQ(Run({"120315093001_000_1.jpg", "120315093002_000_1.jpg", "120315093003_000_2.jpg",
                 "120315093004_000_2.jpg"},
                kEightGroups, 2),
            (Lines{"start", "new", "pic 1 09:30:01.000 120315093001_000_1.jpg", "pic 1 09:30:02.000 120315093002_000_1.jpg",
                   "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:02.000", "new",
                   "pic 2 09:30:03.000 120315093003_000_2.jpg", "pic 2 09:30:04.000 120315093004_000_2.jpg",
                   "info 2 event 09:30:03.000 first 09:30:03.000 last 09:30:04.000", "stop"}));
}

TEST_F(GroupingTest, FirstTwoEntriesAreNeverSplitBySequence) {
  // 1, 2, 2, 3, 3: the second entry sets the sequence without a boundary.
  const Lines log = Run({"120315093001_000_1.jpg", "120315093002_000_2.jpg", "120315093003_000_2.jpg",
                         "120315093004_000_3.jpg", "120315093005_000_3.jpg"},
                        kEightGroups, 2);
  // The change from 1 to 2 at the second entry does not split, but the change from 2 to 3 at the
  // fourth does, giving runs of three and two.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.000 120315093001_000_1.jpg",
                        "pic 1 09:30:02.000 120315093002_000_2.jpg", "pic 1 09:30:03.000 120315093003_000_2.jpg",
                        "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:03.000", "new",
                        "pic 2 09:30:04.000 120315093004_000_3.jpg", "pic 2 09:30:05.000 120315093005_000_3.jpg",
                        "info 2 event 09:30:04.000 first 09:30:04.000 last 09:30:05.000", "stop"}));
}

TEST_F(GroupingTest, TwoModelsCountTheSubSecondNumberAsSeconds) {
  // The name's own time is 09:30:01. For the first model 003 adds 3 s (09:30:04) and 3, read as
  // 300, adds five minutes (09:35:01); the SANYO_VCC-HD results are one second lower. The second
  // row differs only in letter case and must give the same times.
  const struct {
    const wchar_t* model;
    const char* first;   // seventh group 003: 3
    const char* second;  // seventh group 3: 300
  } cases[] = {
      {L"Panasonic I-PRO", "09:30:04.000", "09:35:01.000"},
      {L"panasonic i-pro", "09:30:04.000", "09:35:01.000"},
      {L"SANYO_VCC-HD", "09:30:03.000", "09:35:00.000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.model));
    m_host.Journal().Clear();
    // The pictures lie 297 s apart yet form one event: with two entries the mean is that single
    // gap, so the limit is 307 s.
    const Lines log = Run({"120315093001_003.jpg", "120315093001_3.jpg"}, kSevenGroups, 1, {}, c.model);
    EXPECT_EQ(log, (Lines{"start", "new", std::string("pic 1 ") + c.first + " 120315093001_003.jpg",
                          std::string("pic 1 ") + c.second + " 120315093001_3.jpg",
                          std::string("info 1 event ") + c.first + " first " + c.first + " last " + c.second,
                          "stop"}));
  }
}

TEST_F(GroupingTest, PreImageChoosesTheEventPicture) {
  // Three pictures, then, ten minutes later, two: the event time is the third picture, or the
  // last one of a shorter event.
  const Lines log = Run({"120315093001.jpg", "120315093002.jpg", "120315093003.jpg", "120315094001.jpg",
                         "120315094002.jpg"},
                        kSixGroups, 2, {{L"PreImage", L"2"}});
  // The 598 s pause splits the list even against the mean of all four gaps: 601 s / 4 = 150.25 s,
  // plus 10 s.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.000 120315093001.jpg", "pic 1 09:30:02.000 120315093002.jpg",
                        "pic 1 09:30:03.000 120315093003.jpg",
                        "info 1 event 09:30:03.000 first 09:30:01.000 last 09:30:03.000", "new",
                        "pic 2 09:40:01.000 120315094001.jpg", "pic 2 09:40:02.000 120315094002.jpg",
                        "info 2 event 09:40:02.000 first 09:40:01.000 last 09:40:02.000", "stop"}));
}

TEST_F(GroupingTest, PreEventTagOnTheNextRunsOpeningEntry) {
  // The "B" of the entry that opens the second run moves the first event's time past its end
  // (its last picture); on the opening entry of a list it is not looked at.
  const Lines log = Run({"120315093001_000_1.jpg", "120315093002_000_1.jpg", "120315093003_000_1.jpg",
                         "120315093004_000_2B.jpg", "120315093005_000_2.jpg"},
                        kNineGroups, 2);
  // PreImage is 0, so without the tag the first event would report 09:30:01.000 rather than
  // 09:30:03.000. The second event does report its own first picture.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.000 120315093001_000_1.jpg",
                        "pic 1 09:30:02.000 120315093002_000_1.jpg", "pic 1 09:30:03.000 120315093003_000_1.jpg",
                        "info 1 event 09:30:03.000 first 09:30:01.000 last 09:30:03.000", "new",
                        "pic 2 09:30:04.000 120315093004_000_2B.jpg", "pic 2 09:30:05.000 120315093005_000_2.jpg",
                        "info 2 event 09:30:04.000 first 09:30:04.000 last 09:30:05.000", "stop"}));
}

TEST_F(GroupingTest, TimeLimitOpensTheNextRun) {
  std::vector<std::string> names;
  for (int s = 1; s <= 12; ++s) names.push_back("1203150930" + std::string(s < 10 ? "0" : "") + std::to_string(s) + ".jpg");
  // The limit is reached, not exceeded: second 11 is exactly 10 s after second 1 and already opens
  // the second event, leaving ten pictures spanning 9 s in the first.
  const Lines log = Run(names, kSixGroups, 2, {{L"LimitSeconds", L"10"}});
  Lines expected{"start", "new"};
  for (int s = 1; s <= 10; ++s)
    expected.push_back("pic 1 09:30:" + std::string(s < 10 ? "0" : "") + std::to_string(s) + ".000 " + names[s - 1]);
  expected.push_back("info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:10.000");
  expected.insert(expected.end(), {"new", "pic 2 09:30:11.000 120315093011.jpg", "pic 2 09:30:12.000 120315093012.jpg",
                                   "info 2 event 09:30:11.000 first 09:30:11.000 last 09:30:12.000", "stop"});
  EXPECT_EQ(log, expected);
}

TEST_F(GroupingTest, ByteLimitKeepsItsLow32Bits) {
  // 400 KiB files: a 1 MiB limit falls at the third file (1200 KiB); 4096 MiB is 2^32, kept as 0
  // (no limit); 4097 MiB keeps 1 MiB.
  const struct {
    const wchar_t* megaBytes;
    std::vector<std::size_t> events;
  } cases[] = {{L"1", {2, 2}}, {L"4096", {4}}, {L"4097", {2, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.megaBytes));
    m_host.Journal().Clear();
    // Each file is filled with its own digit; the names differ only in the last digit of the
    // second, so the gaps stay at 1 s and size alone can split the run.
    for (int i = 1; i <= 4; ++i) Write("12031509300" + std::to_string(i) + ".jpg", std::string(400 * 1024, char('0' + i)));
    Start(kSixGroups, {{L"LimitMegaBytes", c.megaBytes}});
    ASSERT_TRUE(WaitForEvents(c.events.size()));
    Stop();
    std::vector<std::size_t> sizes;
    for (const auto& r : m_host.Journal().Records(Stream::Event)) {
      if (r.call != Call::Binary) continue;
      // Event numbers start at 1 and rise by one, so a number beyond the current size means a new
      // event and adds one counter.
      if (sizes.size() < std::size_t(r.eventNumber)) sizes.push_back(0);
      ++sizes.back();
      EXPECT_EQ(r.binary->GetSize(), 400u * 1024);
    }
    EXPECT_EQ(sizes, c.events);
    EXPECT_TRUE(FolderNames().empty());
  }
}

TEST_F(GroupingTest, ThirtyDaysApartAreTwoEvents) {
  // Log prints the time of day without the date, so both events read 09:30:01.000 and only the
  // names show the 30 days between them.
  EXPECT_EQ(Run({"120315093001.jpg", "120414093001.jpg"}, kSixGroups, 2),
            (Lines{"start", "new", "pic 1 09:30:01.000 120315093001.jpg",
                   "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:01.000", "new",
                   "pic 2 09:30:01.000 120414093001.jpg",
                   "info 2 event 09:30:01.000 first 09:30:01.000 last 09:30:01.000", "stop"}));
}

TEST_F(GroupingTest, YoungRunWaitsForQuietTime) {
  // The closing picture is younger than the receive time-out: announced, not delivered.
  Write("120315093001.jpg", "a");
  // Age 0 on the last picture holds back the whole run, including the first picture, which at 60 s
  // is already older than the 30 s time-out.
  Write("120315093002.jpg", "b", 0);
  Start(kSixGroups, {{L"ReceiveTimeOut", L"30"}});
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::NewEvent, 1, 10s));
  // Gives the loop time to deliver the run wrongly, while staying far below the 30 s after which
  // delivery would be right.
  std::this_thread::sleep_for(1200ms);
  Stop();
  EXPECT_EQ(Log(), (Lines{"start", "new", "stop"}));
  EXPECT_EQ(FolderNames().size(), 2u);
}

// Forwards to the test host's recorder and asks the thread to stop after the first picture.
class CStopAfterFirstPicture final : public KestraLib::IEventThreadCallback {
 public:
  // Keeps a reference only, so the inner listener must outlive this object.
  explicit CStopAfterFirstPicture(KestraLib::IEventThreadCallback& inner) : m_inner(inner) {}
  // The thread is known only once Start has returned; the first picture waits for it.
  void SetThread(KestraLib::IThread* thread) { m_thread.store(thread); }
  void OnAfterThreadStart(const KestraLib::CTimeStamp& t) override { m_inner.OnAfterThreadStart(t); }
  void OnEnterNewEvent() override { m_inner.OnEnterNewEvent(); }
  void OnAfterTakeEventBinary(int n, std::unique_ptr<KestraLib::CBinary> p) override {
    // Recording comes first, so the journal holds the picture before the stop is requested; the
    // picture is moved away here and must not be used afterwards.
    m_inner.OnAfterTakeEventBinary(n, std::move(p));
    // The feed thread may get here while Start is still running in the test thread. The wait is
    // bounded to 500 × 10 ms, about 5 s; if the pointer is still null then, no stop is requested.
    for (int i = 0; i < 500 && m_thread.load() == nullptr; ++i) std::this_thread::sleep_for(10ms);
    if (KestraLib::IThread* thread = m_thread.load()) thread->RequestStop();
  }
  void OnUnmatchedFile(const std::wstring& path) override { m_inner.OnUnmatchedFile(path); }
  void OnAfterTakeEventInfo(int n, const KestraLib::CTimeStamp& e, const KestraLib::CTimeStamp& f,
                            const KestraLib::CTimeStamp& l) override {
    m_inner.OnAfterTakeEventInfo(n, e, f, l);
  }
  // The exception pointer is passed on unchanged because Log uses it to tell a plain "stop" from a
  // stop with an error.
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& t, const std::exception* e) override {
    m_inner.OnBeforeThreadStop(t, e);
  }

 private:
  KestraLib::IEventThreadCallback& m_inner;
  // Not owned. It is atomic because the test thread stores it while the callback reads it from the
  // feed thread.
  std::atomic<KestraLib::IThread*> m_thread{nullptr};
};

TEST_F(GroupingTest, StopBetweenTwoPicturesLeavesTheEventOpen) {
  Write("120315093001.jpg", "a");
  Write("120315093002.jpg", "b");
  CStopAfterFirstPicture listener(*m_host.EventCallback());
  Start({{L"regex", kSixGroups}}, Config(DefaultKeys()), &listener);
  listener.SetThread(m_thread.get());
  // The thread must end through the listener's request alone, so this wait comes before Stop.
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStop, 1, 10s));
  Stop();
  // No "info" line follows the picture: an event interrupted between pictures is not announced as
  // complete.
  EXPECT_EQ(Log(), (Lines{"start", "new", "pic 1 09:30:01.000 a", "stop"}));
  // The delivered picture has left the folder, while the one not yet taken stays.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"120315093002.jpg"}));
}

}  // namespace
}  // namespace eventtest
