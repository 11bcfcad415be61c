// The tagged and the single-picture event feeds, as golden listener logs.
#include "EventFolder.h"

#include <thread>

namespace eventtest {
namespace {

using Lines = std::vector<std::string>;

// Six date-time groups, milliseconds as written, a sequence and a kind tag.
const wchar_t kTagged[] = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}_{\d+}{[A-Z]*}\.jpg$)";

// The files are laid out before the feed starts, so the log depends on the names and not on when
// files arrive. A file's content is its own name, which lets a "pic" line show which file was
// delivered.
class TaggedTest : public CEventFeedTest {
 protected:
  TaggedTest() { m_module = L"EventFeedTagged"; }
  // emplace keeps a key that is already there, so a caller's own "regex" wins over kTagged. The
  // log is read after Stop, so that it is complete. A timeout fails the test but the log is still
  // returned, and the comparison then shows how far the feed got.
  Lines Run(const std::vector<std::string>& names, std::size_t events, KestraLib::ParameterMap parameters = {}) {
    for (const auto& name : names) Write(name, name);
    parameters.emplace(L"regex", kTagged);
    Start(parameters, Config(DefaultKeys()));
    EXPECT_TRUE(WaitForEvents(events));
    Stop();
    return Log();
  }
};

// The sequence is 1 throughout, so the tags alone make the boundary: the second C stays in event
// 1, and the A after it opens event 2.
TEST_F(TaggedTest, PostThenPreTagEndsTheEvent) {
  const Lines log = Run({"120315093001_0_1A.jpg", "120315093002_0_1B.jpg", "120315093003_0_1C.jpg",
                         "120315093004_0_1C.jpg", "120315093005_0_1A.jpg", "120315093006_0_1B.jpg",
                         "120315093007_0_1C.jpg"},
                        2);
  // The event time is that of the B picture, 09:30:02 in event 1, while first and last come from
  // the outer pictures, 09:30:01 and 09:30:04.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.000 120315093001_0_1A.jpg", "pic 1 09:30:02.000 120315093002_0_1B.jpg",
                        "pic 1 09:30:03.000 120315093003_0_1C.jpg", "pic 1 09:30:04.000 120315093004_0_1C.jpg",
                        "info 1 event 09:30:02.000 first 09:30:01.000 last 09:30:04.000", "new",
                        "pic 2 09:30:05.000 120315093005_0_1A.jpg", "pic 2 09:30:06.000 120315093006_0_1B.jpg",
                        "pic 2 09:30:07.000 120315093007_0_1C.jpg",
                        "info 2 event 09:30:06.000 first 09:30:05.000 last 09:30:07.000", "stop"}));
  // Delivered pictures are gone from the folder.
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(TaggedTest, AfterAPostTagOnlyAPreTagIsABoundary) {
  // A B after a C, 28 s later, stays in the event; the event time is that B.
  const Lines log = Run({"120315093001_0_1A.jpg", "120315093002_0_1C.jpg", "120315093030_0_1B.jpg",
                         "120315093031_0_1C.jpg", "120315093032_0_1A.jpg", "120315093033_0_1B.jpg"},
                        2);
  // Event 2 has no C and is reported all the same. Its last picture is the B, so its event time
  // and its last time are both 09:30:33.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.000 120315093001_0_1A.jpg", "pic 1 09:30:02.000 120315093002_0_1C.jpg",
                        "pic 1 09:30:30.000 120315093030_0_1B.jpg", "pic 1 09:30:31.000 120315093031_0_1C.jpg",
                        "info 1 event 09:30:30.000 first 09:30:01.000 last 09:30:31.000", "new",
                        "pic 2 09:30:32.000 120315093032_0_1A.jpg", "pic 2 09:30:33.000 120315093033_0_1B.jpg",
                        "info 2 event 09:30:33.000 first 09:30:32.000 last 09:30:33.000", "stop"}));
}

TEST_F(TaggedTest, WithoutAPostTagSequencesSplit) {
  // The A after a C opens nothing; the new sequence number does. A seventh group 5 is 5 ms.
  const Lines log = Run({"120315093001_5_1A.jpg", "120315093002_0_1C.jpg", "120315093003_0_1A.jpg",
                         "120315093020_0_2C.jpg", "120315093021_0_2A.jpg"},
                        2, {{L"suf_time", L""}});
  // There is no B here, so the event time is that of the first picture, milliseconds included:
  // 09:30:01.005. Event 2 opens with a C, which shows that its start comes from sequence 2 and not
  // from a tag.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.005 120315093001_5_1A.jpg", "pic 1 09:30:02.000 120315093002_0_1C.jpg",
                        "pic 1 09:30:03.000 120315093003_0_1A.jpg",
                        "info 1 event 09:30:01.005 first 09:30:01.005 last 09:30:03.000", "new",
                        "pic 2 09:30:20.000 120315093020_0_2C.jpg", "pic 2 09:30:21.000 120315093021_0_2A.jpg",
                        "info 2 event 09:30:20.000 first 09:30:20.000 last 09:30:21.000", "stop"}));
}

TEST_F(TaggedTest, WithoutSequencesGapsSplit) {
  // Whole seconds only: 10.9 s is no gap above IntervalAddSec 10, 11 s is.
  const Lines log = Run({"120315093001_900.jpg", "120315093011_800.jpg", "120315093022_0.jpg", "120315093023_0.jpg"}, 2,
                        {{L"regex", kSevenGroups}});
  // The seconds 01 and 11 are 10 apart, which is not above 10, so both pictures share event 1. The
  // seconds 11 and 22 are 11 apart, so event 2 begins.
  EXPECT_EQ(log, (Lines{"start", "new", "pic 1 09:30:01.900 120315093001_900.jpg", "pic 1 09:30:11.800 120315093011_800.jpg",
                        "info 1 event 09:30:01.900 first 09:30:01.900 last 09:30:11.800", "new",
                        "pic 2 09:30:22.000 120315093022_0.jpg", "pic 2 09:30:23.000 120315093023_0.jpg",
                        "info 2 event 09:30:22.000 first 09:30:22.000 last 09:30:23.000", "stop"}));
}

class SingleTest : public CEventFeedTest {
 protected:
  SingleTest() { m_module = L"EventFeedSingleJpeg"; }
};

TEST_F(SingleTest, EveryPictureIsAnEventOfItsOwn) {
  // Age is not waited for; a seventh group 5 is 5 ms, 1234 is no time and is reported.
  for (const char* name : {"120315093003_5.jpg", "120315093001_7.jpg", "120315093002_0.jpg", "120315093004_1234.jpg"})
    Write(name, name, 0);
  Start(kSevenGroups);
  ASSERT_TRUE(WaitForEvents(3));
  Stop();
  const Lines log = Log();
  // "start", "stop", three events of three lines and at least one unmatched line make 12. There
  // may be more, because a file left in the folder can be reported again on a later pass. Stopping
  // here also keeps front and back off an empty log.
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(log.front(), "start");
  EXPECT_EQ(log.back(), "stop");
  Lines events;
  // Unmatched lines may fall between the events, so they are taken out before the order of the
  // rest is compared.
  for (const auto& line : log)
    if (line.rfind("unmatched", 0) != 0 && line != "start" && line != "stop") events.push_back(line);
  // The files were written in the order 3, 1, 2 and are expected by time, 1, 2, 3. With one
  // picture to an event, the event, first and last times are equal.
  EXPECT_EQ(events, (Lines{"new", "pic 1 09:30:01.007 120315093001_7.jpg",
                           "info 1 event 09:30:01.007 first 09:30:01.007 last 09:30:01.007", "new",
                           "pic 2 09:30:02.000 120315093002_0.jpg",
                           "info 2 event 09:30:02.000 first 09:30:02.000 last 09:30:02.000", "new",
                           "pic 3 09:30:03.005 120315093003_5.jpg",
                           "info 3 event 09:30:03.005 first 09:30:03.005 last 09:30:03.005"}));
  EXPECT_NE(std::find(log.begin(), log.end(), "unmatched 120315093004_1234.jpg"), log.end());
  EXPECT_EQ(FolderNames(), (Lines{"120315093004_1234.jpg"}));
}

// With this camera type the number after the underscore is added as seconds: 120315093001_3
// becomes 09:30:04.000, where the test above reads such a number as milliseconds.
TEST_F(SingleTest, PanasonicCountsSecondsAndAFileInUseWaits) {
  Write("120315093001_3.jpg", "first", 0);
  const auto busy = m_folder / "120315093000_0.jpg";
  KestraTest::CTestFolder::Write(busy, "growing");
  std::FILE* writer = std::fopen(busy.c_str(), "ab");  // the uploader still holds it
  ASSERT_NE(writer, nullptr);
  Start(kSevenGroups, {}, L"panasonic i-pro");
  std::this_thread::sleep_for(1500ms);
  // The picture "first" is complete but is held back too, because the older file is still in use.
  // Otherwise the later picture would overtake it.
  EXPECT_EQ(m_host.Journal().Records(Stream::Event, Call::Binary).size(), 0u);  // the head is in use
  std::fputs(" done", writer);
  // The text may still sit in the stdio buffer; fclose writes it out and releases the file. The
  // delivered "growing done" proves that the feed read the file only after this point.
  std::fclose(writer);
  ASSERT_TRUE(WaitForEvents(2));
  Stop();
  EXPECT_EQ(Log(), (Lines{"start", "new", "pic 1 09:30:00.000 growing done", "info 1 event 09:30:00.000 first 09:30:00.000 last 09:30:00.000",
                          "new", "pic 2 09:30:04.000 first", "info 2 event 09:30:04.000 first 09:30:04.000 last 09:30:04.000",
                          "stop"}));
}

// Forwards to the recorder but throws the library's own error when an event begins.
class CThrowOnNewEvent final : public KestraLib::IEventThreadCallback {
 public:
  // Only a reference is kept, so the wrapped callback must outlive this object.
  explicit CThrowOnNewEvent(KestraLib::IEventThreadCallback& inner) : m_inner(inner) {}
  void OnAfterThreadStart(const KestraLib::CTimeStamp& t) override { m_inner.OnAfterThreadStart(t); }
  void OnEnterNewEvent() override {
    // The line number 7 is the mark by which the test recognises this very error.
    throw KestraLib::CException_UserDataError("$Rev: 1 $", "./Host.cpp", 7, L"host");
  }
  void OnAfterTakeEventBinary(int, std::unique_ptr<KestraLib::CBinary>) override {}
  void OnUnmatchedFile(const std::wstring&) override {}
  void OnAfterTakeEventInfo(int, const KestraLib::CTimeStamp&, const KestraLib::CTimeStamp&,
                            const KestraLib::CTimeStamp&) override {}
  // The stop must reach the recorder together with its error, since the test waits for that record
  // and inspects it.
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& t, const std::exception* e) override {
    m_inner.OnBeforeThreadStop(t, e);
  }

 private:
  KestraLib::IEventThreadCallback& m_inner;
};

TEST_F(CEventFeedTest, AnErrorInTheLoopIsReportedByBothFeeds) {
  for (const wchar_t* module : {L"EventFeedTagged", L"EventFeedSingleJpeg"}) {
    SCOPED_TRACE(platform::WideToUtf8(module));
    // Without this the second round would find the first round's stop record and not wait for its
    // own.
    m_host.Journal().Clear();
    m_module = module;
    // One picture that begins an event is enough to set off the throw in either feed.
    Write("120315093001_0_1A.jpg", "a");
    CThrowOnNewEvent listener(*m_host.EventCallback());
    Start({{L"regex", kTagged}}, Config(DefaultKeys()), &listener);
    ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStop, 1, 10s));
    // The stop callback comes from a thread that may still be running, so its end is polled for,
    // at most 200 times 50 ms, 10 s. Stop is not called: the feed has to end by itself.
    for (int i = 0; i < 200 && m_thread->IsRunning(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(m_thread->IsRunning());
    const auto stops = m_host.Journal().Records(Stream::Event, Call::ThreadStop);
    ASSERT_EQ(stops.size(), 1u);
    const auto* error = stops[0].ErrorAs<KestraLib::CException_UserDataError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetLine(), 7);
    // The thread object goes while the listener, which is local to this round, still exists.
    m_thread.reset();
  }
}

TEST_F(CEventFeedTest, StartErrorsCarryEachFeedsLines) {
  struct Case {
    const wchar_t* module;
    std::wstring folder;
    const char* revision;
    int line;
  };
  const std::wstring missing = m_folder.WidePath() + L"/missing";
  // An empty folder name and a folder that does not exist fail at different places, so each feed
  // has two expected line numbers. They are compared exactly, together with the revision text, so
  // a change to the reported values must be made here too.
  for (const Case& c : {Case{L"EventFeedTagged", L"", "$Rev: 1322 $", 95},
                        Case{L"EventFeedTagged", missing, "$Rev: 1322 $", 115},
                        Case{L"EventFeedSingleJpeg", L"", "$Rev: 171 $", 81},
                        Case{L"EventFeedSingleJpeg", missing, "$Rev: 171 $", 101}}) {
    SCOPED_TRACE(c.line);
    m_host.Journal().Clear();
    m_module = c.module;
    auto keys = DefaultKeys();
    keys[L"Folder"] = c.folder;
    Start({{L"regex", kTagged}}, Config(keys));
    // A bad folder is reported through the stop callback, so the error is awaited in the journal.
    ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStop, 1, 10s));
    const auto* error =
        m_host.Journal().Records(Stream::Event, Call::ThreadStop)[0].ErrorAs<KestraLib::CException_LogicError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetLine(), c.line);
    EXPECT_STREQ(error->GetRevision(), c.revision);
    KestraTest::StopAndWait(*m_thread, 10s);
    m_thread.reset();
  }
}

}  // namespace
}  // namespace eventtest
