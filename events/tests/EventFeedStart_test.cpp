// Start-up of the folder thread, the folder scan and files that are still being written.
#include "EventFolder.h"

#include "KestraLib/PluginExports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace eventtest {
namespace {

using Lines = std::vector<std::string>;

class StartTest : public CEventFeedTest {
 protected:
  bool WaitForStop() { return m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStop, 1, 10s); }
  // Polls for up to ten seconds (200 times 50 ms) and reports the final state, so a timeout shows
  // up as false.
  bool WaitForEnd() {
    for (int i = 0; i < 200 && m_thread->IsRunning(); ++i) std::this_thread::sleep_for(50ms);
    return !m_thread->IsRunning();
  }
};

// Runs each start-up case on a fresh journal and compares the whole log, so an extra or absent
// callback fails the case too. An unknown type ends the thread with neither a start nor a stop
// record.
TEST_F(StartTest, StartUpChecksEndTheThread) {
  const std::string missing = (m_folder / "absent").string();
  const struct {
    const char* name;
    std::map<std::wstring, std::wstring> keys;  // "" leaves a key out
    const wchar_t* type;                        // null: no "type" parameter
    Lines log;
  } cases[] = {
      // Without Event.Folder (read first) none of the six values is read.
      {"no folder key", {{L"Folder", L""}}, nullptr, {"stop line 79"}},
      {"missing folder", {{L"Folder", platform::Utf8ToWide(missing)}}, nullptr, {"stop line 99"}},
      {"jpeg in any case", {}, L"JpEg", {"start", "stop"}},
      {"unknown type", {}, L"avi", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The journal is shared by all cases; records left from the previous one would end up in this
    // one's log.
    m_host.Journal().Clear();
    auto keys = DefaultKeys();
    for (const auto& [k, v] : c.keys) keys[k] = v;
    KestraLib::ParameterMap parameters{{L"regex", kSixGroups}};
    if (c.type != nullptr) parameters[L"type"] = c.type;
    Start(parameters, Config(keys));
    // Only a thread that reached its loop has to be told to stop; in the other cases it must end
    // by itself.
    if (!c.log.empty() && c.log.front() == "start") {
      ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStart, 1, 10s));
      Stop();
    }
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(Log(), c.log);
  }
}

// The folder disappears only after the start record, so the error comes from the polling loop and
// not from the start-up checks, which report a different line.
TEST_F(StartTest, FolderRemovedWhilePolling) {
  const auto sub = m_folder / "watched";
  std::filesystem::create_directories(sub);
  auto keys = DefaultKeys();
  keys[L"Folder"] = platform::Utf8ToWide(sub.string()) + L"//";  // trailing separators are dropped
  Start({{L"regex", kSixGroups}}, Config(keys));
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStart, 1, 10s));
  std::filesystem::remove(sub);
  ASSERT_TRUE(WaitForStop());
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Log(), (Lines{"start", "stop line 184"}));
}

// Forwards to the recorder, but throws an error outside the library tree when the loop starts.
class CThrowingListener final : public KestraLib::IEventThreadCallback {
 public:
  explicit CThrowingListener(KestraLib::IEventThreadCallback& inner) : m_inner(inner) {}
  // Not forwarded to the recorder, which is why the expected log has a stop but no start.
  void OnAfterThreadStart(const KestraLib::CTimeStamp&) override { throw std::runtime_error("host"); }
  void OnEnterNewEvent() override {}
  void OnAfterTakeEventBinary(int, std::unique_ptr<KestraLib::CBinary>) override {}
  void OnUnmatchedFile(const std::wstring&) override {}
  void OnAfterTakeEventInfo(int, const KestraLib::CTimeStamp&, const KestraLib::CTimeStamp&,
                            const KestraLib::CTimeStamp&) override {}
  void OnBeforeThreadStop(const KestraLib::CTimeStamp& t, const std::exception* e) override {
    m_inner.OnBeforeThreadStop(t, e);
  }

 private:
  KestraLib::IEventThreadCallback& m_inner;
};

// A std::runtime_error thrown by the listener must reach OnBeforeThreadStop as a
// CException_LogicError that carries the library's own file, line and revision.
TEST_F(StartTest, ErrorOutsideTheLibraryTreeIsLine135) {
  CThrowingListener listener(*m_host.EventCallback());
  Start({{L"regex", kSixGroups}}, Config(DefaultKeys()), &listener);
  ASSERT_TRUE(WaitForStop());
  // The listener is a local object that the thread calls into, so the thread must have ended
  // before the test returns.
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Log(), (Lines{"stop line 135"}));
  const auto* error = m_host.Journal().Records(Stream::Event).front().ErrorAs<KestraLib::CException_LogicError>();
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->GetFile(), "./EventBinaryThread.cpp");
  EXPECT_STREQ(error->GetRevision(), "$Rev: 171 $");
}

// One feed starts two threads on the same folder and callback. Stopping the first must leave the
// second running.
TEST_F(StartTest, TwoThreadsOfOneTakerAreIndependent) {
  auto feed = m_host.Create<KestraLib::IEventFeed>(L"EventFeed");
  feed->SetParameters({{L"regex", kSixGroups}}, KestraLib::CKeyValueList(), Config(DefaultKeys()));
  std::unique_ptr<KestraLib::IThread> first, second;
  feed->Start(first, m_host.EventCallback());
  feed->Start(second, m_host.EventCallback());
  ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::ThreadStart, 2, 10s));
  EXPECT_TRUE(KestraTest::StopAndWait(*first, 10s));
  EXPECT_TRUE(second->IsRunning());
  EXPECT_TRUE(KestraTest::StopAndWait(*second, 10s));
  EXPECT_EQ(m_host.Journal().Threads(Stream::Event).size(), 2u);
}

TEST_F(StartTest, ScanReportsWhatItCannotList) {
  // Matching: a picture, a matching sub-folder (treated as a file, never removed); skipped: a
  // dot-folder; reported on every pass: an unmatched name, a month 13, milliseconds above 999,
  // a file above 16 MiB, a symbolic link and a FIFO named like pictures (neither read nor
  // followed).
  Write("120315093001.jpg", "picture");
  Write("notes.txt", "x");
  // The digits fit the pattern, but 13 is no month, so the name is rejected by its value and not
  // by its form.
  Write("121315093001.jpg", "month 13");
  std::filesystem::create_directories(m_folder / "120315093002.jpg");
  Age(m_folder / "120315093002.jpg", 60);
  std::filesystem::create_directories(m_folder / ".120315093003.jpg");
  const auto target = Write("target", "linked");
  std::filesystem::create_symlink(target, m_folder / "120315093004.jpg");
  ASSERT_EQ(::mkfifo((m_folder / "120315093005.jpg").c_str(), 0600), 0);
  Write("120315093006_1234.jpg", "ms");
  // 16777217 bytes, a single byte over the limit.
  Write("120315093007.jpg", std::string((16u << 20) + 1, 'x'));  // larger than any picture read
  // The optional group lets 120315093006_1234.jpg match, so that file is reported for its 1234
  // milliseconds and not for its form.
  Start(LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}(_{\d+})?\.jpg$)");
  const std::vector<std::string> reported{"120315093004.jpg", "120315093005.jpg", "120315093006_1234.jpg",
                                          "120315093007.jpg", "121315093001.jpg", "notes.txt", "target"};
  // Reported again on later passes: wait until every one has been reported twice.
  ASSERT_TRUE(m_host.Journal().WaitUntil(
      [&](const std::vector<KestraTest::CCallRecord>& records) {
        return std::all_of(reported.begin(), reported.end(), [&](const std::string& name) {
          // The leading slash makes the whole file name count, not just the end of a longer one.
          const std::wstring suffix = L"/" + platform::Utf8ToWide(name);
          return std::count_if(records.begin(), records.end(), [&](const auto& r) {
                   return r.call == Call::UnmatchedFile && r.path.ends_with(suffix);
                 }) >= 2;
        });
      },
      10s));
  ASSERT_TRUE(WaitForEvents(1));
  Stop();
  std::map<std::string, int> unmatched;
  // The prefix "unmatched " is ten characters long, so substr(10) leaves the name alone.
  for (const auto& line : Log())
    if (line.starts_with("unmatched ")) ++unmatched[line.substr(10)];
  for (const auto& name : reported) EXPECT_GE(unmatched[name], 2) << name;
  // Every expected name is in the map by now, so equal sizes prove that nothing else was reported:
  // not the picture, the dot-folder or the matching sub-folder.
  EXPECT_EQ(unmatched.size(), reported.size());
  // The picture and the folder entry come in one event; the folder gives no picture.
  const auto pictures = m_host.Journal().Records(Stream::Event, Call::Binary);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(KestraTest::BytesOf(*pictures[0].binary), std::vector<std::uint8_t>({'p', 'i', 'c', 't', 'u', 'r', 'e'}));
  // Only 120315093001.jpg is gone. The dot-folder comes first because '.' sorts before the digits.
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{".120315093003.jpg", "120315093002.jpg", "120315093004.jpg",
                                                      "120315093005.jpg", "120315093006_1234.jpg",
                                                      "120315093007.jpg", "121315093001.jpg", "notes.txt",
                                                      "target"}));
  // The link's target keeps its content.
  EXPECT_EQ(KestraTest::CTestFolder::Read(target), (std::vector<std::uint8_t>{'l', 'i', 'n', 'k', 'e', 'd'}));
}

// Both names give the same time, so the name decides the order. 'B' (0x42) comes before 'a'
// (0x61), although a comparison that ignores case would put them the other way round, and the
// lower-case file is written first.
TEST_F(StartTest, NamesSortByCodeUnits) {
  Write("a120315093001.jpg", "lower");
  Write("B120315093001.jpg", "upper");
  // Without a leading ^ the pattern also accepts names with a letter before the digits.
  Start(LR"({\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}\.jpg$)");
  ASSERT_TRUE(WaitForEvents(1));
  Stop();
  EXPECT_EQ(Log(), (Lines{"start", "new", "pic 1 09:30:01.000 upper", "pic 1 09:30:01.000 lower",
                          "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:01.000", "stop"}));
}

// The writer stays open across several passes. The event may open on the strength of the name, but
// the picture must come once, with both halves, after the file is closed.
TEST_F(StartTest, FileStillBeingWrittenIsNeitherReadNorDeleted) {
  const auto path = Write("120315093001.jpg", "");
  {
    std::ofstream writer(path, std::ios::binary | std::ios::app);
    writer << "first half ";
    writer.flush();
    // Makes the file look old, so that only the open handle can hold it back.
    Age(path, 60);
    Start(kSixGroups);
    ASSERT_TRUE(m_host.Journal().WaitForCount(Stream::Event, Call::NewEvent, 1, 10s));
    std::this_thread::sleep_for(1200ms);  // two passes with the file held open
    EXPECT_EQ(m_host.Journal().Count(Stream::Event, Call::Binary), 0u);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Stays in the stream's buffer or reaches the file here, but is certain to be written only
    // when the block closes the writer.
    writer << "second half";
  }
  // Writing the second half renewed the modification time, so the file is aged again.
  Age(path, 60);
  ASSERT_TRUE(WaitForEvents(1));
  Stop();
  EXPECT_EQ(Log(), (Lines{"start", "new", "pic 1 09:30:01.000 first half second half",
                          "info 1 event 09:30:01.000 first 09:30:01.000 last 09:30:01.000", "stop"}));
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(StartTest, ExportsWriteTheirNames) {
  // The trace goes to standard error when KESTRA_TRACE is set.
  setenv("KESTRA_TRACE", "1", 1);
  // Capture has to begin before the feed is created and end after its block has destroyed it, or
  // one of the two names would be lost.
  testing::internal::CaptureStderr();
  { auto feed = m_host.Create<KestraLib::IEventFeed>(L"EventFeed"); }
  const std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("KESTRA_TRACE");
  EXPECT_NE(trace.find("CreateEventFeed\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("DeleteEventFeed\n"), std::string::npos) << trace;
}

}  // namespace
}  // namespace eventtest
