// The FTP-upload event receiver: its file names and times, the grouping of open events, and
// uploads through the FTP peer.
#include "events/EventFile.h"

#include "EventFolder.h"
#include "FtpPeer.h"

#include <fstream>

namespace eventtest {
namespace {

using Lines = std::vector<std::string>;

// The first 23 characters are the date, the time and the milliseconds, as in 2012-03-15
// 09:30:01.666. Index 10 is the separator between date and time; setting it to a space makes the
// comparison independent of it. The size check keeps that write inside the text.
std::string Full(const KestraLib::CTimeStamp& stamp) {
  std::string text = platform::WideToUtf8(stamp.ToString()).substr(0, 23);
  if (text.size() > 10) text[10] = ' ';
  return text;
}

class EventFileTest : public CEventFeedTest {};

TEST_F(EventFileTest, NamesAndTimes) {
  struct Case {
    const wchar_t* name;
    bool parses;
    const char* event;
    const char* picture;
  };
  // A name holds the full event time but only the time of day of the picture, so the date moves
  // across midnight to keep the two close: 23:59:50 with 000005 gives the next day, 00:00:05 with
  // 235950 the previous one. Sequence 1 gives 500 ms while no divisor has been set. The name
  // ending in 1xjpg parses, so the character before the extension need not be a dot.
  const Case cases[] = {
      {L"20120315235950m000005_0.jpg", true, "2012-03-15 23:59:50.000", "2012-03-16 00:00:05.000"},
      {L"20120316000005m235950_0.jpg", true, "2012-03-16 00:00:05.000", "2012-03-15 23:59:50.000"},
      {L"20120315093000M093001_1.JPG", true, "2012-03-15 09:30:00.000", "2012-03-15 09:30:01.500"},
      {L"20120315093000m093001_1xjpg", true, "2012-03-15 09:30:00.000", "2012-03-15 09:30:01.500"},
      {L"20120315093000m093001_.jpg", false, "", ""},
      {L"20120315093000x093001_1.jpg", false, "", ""},
      {L"20120230093000m093001_1.jpg", false, "", ""},   // no such day
      {L"19691231093000m093001_0.jpg", false, "", ""},   // before the stamps' range
      {L"30010101093000m093001_0.jpg", false, "", ""},   // after it
      {L"20120315093000m093001_99999999999.jpg", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.name));
    EventFile file;
    ASSERT_EQ(file.Parse(L"/up", c.name), c.parses);
    // The name is kept even when parsing fails.
    EXPECT_EQ(file.GetName(), c.name);
    if (!c.parses) continue;
    EXPECT_EQ(file.GetPath(), std::wstring(L"/up/") + c.name);
    EXPECT_EQ(Full(file.GetEventTime()), c.event);
    EXPECT_EQ(Full(file.GetTimeStamp()), c.picture);
  }
  EventFile a, b, c;
  ASSERT_TRUE(a.Parse(L"/up", L"20120315093000m093001_2.jpg"));
  ASSERT_TRUE(b.Parse(L"/up", L"20120315093000a093001_0.jpg"));
  ASSERT_TRUE(c.Parse(L"/up", L"20120315093100m093001_0.jpg"));
  // The sequence becomes a fraction of the second: 2 with divisor 3 gives 2000 / 3 = 666 ms,
  // rounded down.
  a.SetDivisor(3);
  EXPECT_EQ(Full(a.GetTimeStamp()), "2012-03-15 09:30:01.666");
  EXPECT_EQ(a.GetSequence(), 2);
  EXPECT_TRUE(a.IsSameTime(b));
  EXPECT_FALSE(a.IsSameTime(c));
  // The letter, the picture's sequence and its divisor do not matter to the event: a and b share
  // the event time 09:30:00 and so the name, while c is a minute later.
  EXPECT_EQ(a.GetEventName(), b.GetEventName());
  EXPECT_NE(a.GetEventName(), c.GetEventName());
  EventFile empty;
  EXPECT_EQ(empty.GetPath(), L"");
}

class Teli2Test : public CEventFeedTest {
 protected:
  Teli2Test() { m_module = L"EventFeedTeli2"; }
  // The folder is an argument so that a test can name one that does not exist. The timeout is in
  // seconds.
  void StartReceiver(const std::wstring& folder, int timeOut = 1) {
    auto keys = DefaultKeys();
    keys[L"Folder"] = folder;
    keys[L"ReceiveTimeOut"] = std::to_wstring(timeOut);
    Start(KestraLib::ParameterMap{}, Config(keys));
  }
};

TEST_F(Teli2Test, OpenEventsAreKeptApartAndEachFileIsDelivered) {
  // Interleaved names of two events; one second with sequences 0, 1, 2; two files of one stamp.
  for (const char* name : {"20120315093000m093001_0.jpg", "20120315093100m093101_0.jpg", "20120315093000m093001_1.jpg",
                           "20120315093100a093101_0.jpg", "20120315093000m093001_2.jpg", "20120315093000m093002_0.jpg"})
    Write(name, name);
  Write("20120315093000m093001_.jpg", "no sequence");
  std::filesystem::create_directory(m_folder / "sub");
  // The link's name would parse, so it is unmatched for being a link and not for its name.
  std::filesystem::create_symlink(m_folder / "20120315093000m093001_0.jpg", m_folder / "20120315093000m093005_0.jpg");
  {
    std::ofstream big(m_folder / "20120315093000m093006_0.jpg", std::ios::binary);
    // 17 << 20 is 17825792; seeking to one byte before it and writing one byte gives a file of
    // exactly 17 MiB without writing the rest. The name is valid, so the size is what makes it
    // unmatched.
    big.seekp((17 << 20) - 1);
    big.put('x');
  }
  StartReceiver(m_folder.WidePath());
  ASSERT_TRUE(WaitForEvents(2, 15s));
  const char* const unmatchedNames[] = {"unmatched 20120315093000m093001_.jpg", "unmatched sub",
                                        "unmatched 20120315093000m093005_0.jpg", "unmatched 20120315093000m093006_0.jpg"};
  // More passes: the unmatched ones are reported again.
  const auto reportedTwice = [&] {
    const Lines lines = Log();
    for (const char* name : unmatchedNames)
      if (std::count(lines.begin(), lines.end(), name) < 2) return false;
    return true;
  };
  // Running out of time is no failure here; the counts checked after Stop decide.
  for (const auto limit = std::chrono::steady_clock::now() + 20s;
       !reportedTwice() && std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(50ms);
  Stop();
  Lines events, unmatched;
  // Repeated reports of unmatched files depend on the number of passes, so they are kept apart
  // from the events, whose order is fixed.
  for (const auto& line : Log()) (line.rfind("unmatched", 0) == 0 ? unmatched : events).push_back(line);
  // Both events are opened before the first picture is delivered, then each is delivered whole.
  // The second 09:30:01 holds three pictures, so sequences 0, 1 and 2 become .000, .333 and .666.
  // The two files stamped 09:31:01 are both delivered, in name order, the one with "a" first.
  EXPECT_EQ(events, (Lines{"start", "new", "new", "pic 1 09:30:01.000 20120315093000m093001_0.jpg",
                           "pic 1 09:30:01.333 20120315093000m093001_1.jpg", "pic 1 09:30:01.666 20120315093000m093001_2.jpg",
                           "pic 1 09:30:02.000 20120315093000m093002_0.jpg",
                           "info 1 event 09:30:00.000 first 09:30:01.000 last 09:30:02.000",
                           "pic 2 09:31:01.000 20120315093100a093101_0.jpg", "pic 2 09:31:01.000 20120315093100m093101_0.jpg",
                           "info 2 event 09:31:00.000 first 09:31:01.000 last 09:31:01.000", "stop"}));
  for (const char* name : unmatchedNames)
    EXPECT_GE(std::count(unmatched.begin(), unmatched.end(), name), 2) << name;
  // Unmatched entries stay in the folder. The link is still listed although the picture it points
  // to was delivered and removed.
  EXPECT_EQ(FolderNames(), (Lines{"20120315093000m093001_.jpg", "20120315093000m093005_0.jpg", "20120315093000m093006_0.jpg",
                                  "sub"}));
}

TEST_F(Teli2Test, AMissingFolderGivesEmptyPasses) {
  // Unlike the tagged and single feeds, this one does not take a missing folder for an error: the
  // log has no event, and the thread runs until it is stopped.
  StartReceiver(m_folder.WidePath() + L"/missing");
  std::this_thread::sleep_for(1200ms);
  Stop();
  EXPECT_EQ(Log(), (Lines{"start", "stop"}));
}

TEST_F(Teli2Test, StartWithoutAListenerThrows) {
  auto feed = m_host.Create<KestraLib::IEventFeed>(L"EventFeedTeli2");
  feed->SetParameters({}, KestraLib::CKeyValueList(), Config(DefaultKeys()));
  std::unique_ptr<KestraLib::IThread> thread;
  // With no listener there is nobody to report to, so the error comes straight from Start and no
  // thread is handed out.
  EXPECT_THROW(feed->Start(thread, nullptr), KestraLib::CException_LogicError);
  EXPECT_EQ(thread, nullptr);
}

TEST_F(Teli2Test, UploadsByFtpAreDeliveredWhole) {
  KestraTest::CTestFolder source("events_teli2_source");
  // The test pattern changes from frame to frame, so the four pictures have different md5s and a
  // delivered one can be told by its content. ffmpeg numbers the files from 1, hence the i + 1
  // below.
  const std::string make = "ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=size=320x240:rate=10' -frames:v 4 -q:v 2 '" +
                           (source.path() / "p%d.jpg").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const char* remotes[] = {"20120315093000m093001_0.jpg", "20120315093100m093101_0.jpg", "20120315093000m093001_1.jpg",
                           "20120315093100m093102_0.jpg"};
  std::map<std::string, std::string> md5s;
  std::vector<std::string> uploads;
  for (int i = 0; i < 4; ++i) {
    const auto local = source.path() / ("p" + std::to_string(i + 1) + ".jpg");
    md5s[remotes[i]] = Md5(KestraTest::CTestFolder::Read(local));
    // The third upload is slow. It is the last file of the first event, so that event has to stay
    // open while the file is still growing.
    uploads.push_back(local.string() + "=" + remotes[i] + (i == 2 ? "=slow" : ""));
  }
  const std::string password = NewPassword();
  const std::string portFile = (source.path() / "port").string();
  CChild server({kScripts + "ftp_peer.py", m_folder.path().string(), "camera", portFile}, password);
  std::string port;
  // The peer writes its port to the file once it has one; the wait is at most 250 times 40 ms, 10
  // s.
  for (int i = 0; i < 250 && port.empty(); ++i) {
    std::ifstream(portFile) >> port;
    if (port.empty()) std::this_thread::sleep_for(40ms);
  }
  ASSERT_FALSE(port.empty()) << "the FTP peer did not start";
  // The receiver runs before the uploads begin, so its passes can meet files that are still
  // incomplete.
  StartReceiver(m_folder.WidePath(), 2);
  const std::string timesFile = (source.path() / "times").string();
  std::vector<std::string> arguments{kScripts + "ftp_upload.py", "--times", timesFile, port, "camera"};
  arguments.insert(arguments.end(), uploads.begin(), uploads.end());
  CChild uploader(arguments, password);
  ASSERT_EQ(uploader.Wait(60s), 0);
  ASSERT_TRUE(WaitForEvents(2, 30s));
  Stop();
  std::map<std::string, int> delivered;  // name of the md5 -> event
  std::map<int, double> firstDelivery;   // event -> when its first picture came (monotonic seconds)
  // The uploader's times are compared with these, so both must come from the same monotonic clock.
  const auto seconds = [](std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
  };
  for (const auto& r : m_host.Journal().Records(Stream::Event, Call::Binary)) {
    // A picture cut short matches none of the md5s and leaves its name out of the map, which the
    // size check below then reports.
    for (const auto& [remote, md5] : md5s)
      if (Md5(KestraTest::BytesOf(*r.binary)) == md5) delivered[remote] = r.eventNumber;
    if (!firstDelivery.count(r.eventNumber)) firstDelivery[r.eventNumber] = seconds(r.arrived);
  }
  ASSERT_EQ(delivered.size(), 4u) << "a picture was delivered before its upload ended";
  EXPECT_EQ(delivered[remotes[0]], delivered[remotes[2]]);
  EXPECT_EQ(delivered[remotes[1]], delivered[remotes[3]]);
  EXPECT_NE(delivered[remotes[0]], delivered[remotes[1]]);
  EXPECT_TRUE(FolderNames().empty());
  // Each event in the first pass more than ReceiveTimeOut (2 s) after its own last file joined
  // it (when a pass first saw it: its upload's start) and after that upload ended; not a pass
  // (1 s) and a loaded machine's delay later.
  std::map<std::string, std::pair<double, double>> uploaded;  // remote -> start, end
  std::ifstream times(timesFile);
  for (std::string remote; times >> remote;) times >> uploaded[remote].first >> uploaded[remote].second;
  ASSERT_EQ(uploaded.size(), 4u);
  // Each event is paired with its last upload: the third file for the first event, the fourth for
  // the second.
  for (const auto& [last, event] : {std::pair{remotes[2], delivered[remotes[0]]}, std::pair{remotes[3], delivered[remotes[1]]}}) {
    const auto [began, ended] = uploaded.at(last);
    const double delivery = firstDelivery.at(event);
    EXPECT_GT(delivery - began, 2.0) << last;
    EXPECT_GT(delivery, ended) << last;
    // The delay counts from the later of the two conditions. An upload from 10.0 to 15.0 allows
    // delivery before 21.0; one from 10.0 to 10.1 counts from 12.0 and allows it before 18.0.
    EXPECT_LT(delivery - std::max(began + 2.0, ended), 6.0) << last;
  }
}

}  // namespace
}  // namespace eventtest
