// Test fixtures of the event feeds: a folder fixture writer (names, contents, ages), a feed
// loaded through the test host, and the listener journal rendered as golden log lines.
#pragma once

#include "KestraLib/Exception.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "TestFolder.h"
#include "platform/text.h"
#include "testhost/TestHost.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>

#include <chrono>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace eventtest {

using namespace std::chrono_literals;
using KestraTest::Call;
using KestraTest::Stream;

// Sets a file's modification (and access) time to `ageSeconds` before now; the feed takes the
// earlier of birth and modification time as the creation time.
inline void Age(const std::filesystem::path& path, int ageSeconds) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= ageSeconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The six date-time groups of the names, then optional milliseconds, sequence and tag.
inline const wchar_t kSixGroups[] = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}\.jpg$)";
inline const wchar_t kSevenGroups[] = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}\.jpg$)";
inline const wchar_t kEightGroups[] = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}_{\d+}\.jpg$)";
inline const wchar_t kNineGroups[] = LR"(^{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}{\d\d}_{\d+}_{\d+}{B?}\.jpg$)";

class CEventFeedTest : public testing::Test {
 public:
  static std::string TimeText(const KestraLib::CTimeStamp& stamp) {
    return platform::WideToUtf8(stamp.ToString()).substr(11, 12);  // hh:mm:ss.mmm
  }

 protected:
  CEventFeedTest()
      : m_zone("Asia/Tokyo"),
        m_folder(std::string("events_") + testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  ~CEventFeedTest() override {
    if (m_thread) KestraTest::StopAndWait(*m_thread, 10s);
    m_thread.reset();
  }

  // Writes a file of the folder, `ageSeconds` old.
  std::filesystem::path Write(const std::string& name, const std::string& content, int ageSeconds = 60) {
    const auto path = m_folder / name;
    KestraTest::CTestFolder::Write(path, content);
    Age(path, ageSeconds);
    return path;
  }

  // The event keys: Folder is the test's folder unless given; a key given as "" is left out.
  static KestraLib::CEventMotionConfig Config(std::map<std::wstring, std::wstring> keys) {
    KestraLib::TextMap map;
    for (const auto& [key, value] : keys)
      if (!value.empty()) map[L"Event." + key] = value;
    return KestraLib::CEventMotionConfig::FromPrefixedKeys(L"Event.", L"Picture.", map);
  }

  std::map<std::wstring, std::wstring> DefaultKeys() const {
    return {{L"Folder", m_folder.WidePath()}, {L"PreImage", L"0"}, {L"IntervalAddSec", L"10"},
            {L"ReceiveTimeOut", L"5"}, {L"LimitSeconds", L"0"}, {L"LimitMegaBytes", L"0"}};
  }

  // Starts a feed of the module (EventFeed.so unless set); listener null means the test host's event recorder.
  void Start(const KestraLib::ParameterMap& parameters, const KestraLib::CEventMotionConfig& config,
             KestraLib::IEventThreadCallback* listener = nullptr) {
    m_feed = m_host.Create<KestraLib::IEventFeed>(m_module);
    m_feed->SetParameters(parameters, KestraLib::CKeyValueList(), config);
    m_feed->Start(m_thread, listener != nullptr ? listener : m_host.EventCallback());
  }
  void Start(const std::wstring& pattern, std::map<std::wstring, std::wstring> overrides = {},
             const std::wstring& model = L"") {
    auto keys = DefaultKeys();
    for (const auto& [k, v] : overrides) keys[k] = v;
    KestraLib::ParameterMap parameters{{L"regex", pattern}};
    if (!model.empty()) parameters[L"model"] = model;
    Start(parameters, Config(keys));
  }

  bool WaitForEvents(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    return m_host.Journal().WaitForCount(Stream::Event, Call::EventInfo, count, timeout);
  }
  void Stop() { ASSERT_TRUE(KestraTest::StopAndWait(*m_thread, 10s)); }

  static std::string Time(const KestraLib::CTimeStamp& stamp) { return TimeText(stamp); }

  // One line per listener call. Pictures show their stamp and their bytes (the fixtures' texts).
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (const auto& r : m_host.Journal().Records(Stream::Event)) {
      switch (r.call) {
        case Call::ThreadStart: lines.push_back("start"); break;
        case Call::NewEvent: lines.push_back("new"); break;
        case Call::Binary: {
          const auto bytes = KestraTest::BytesOf(*r.binary);
          lines.push_back("pic " + std::to_string(r.eventNumber) + " " + Time(r.binary->GetTimeStamp()) +
                          " " + std::string(bytes.begin(), bytes.end()).substr(0, 40));
          break;
        }
        case Call::EventInfo:
          lines.push_back("info " + std::to_string(r.eventNumber) + " event " + Time(*r.eventTime) +
                          " first " + Time(*r.firstPicture) + " last " + Time(*r.lastPicture));
          break;
        case Call::UnmatchedFile: {
          const std::string path = platform::WideToUtf8(r.path);
          lines.push_back("unmatched " + path.substr(path.rfind('/') + 1));
          break;
        }
        case Call::ThreadStop: {
          const auto* logic = r.ErrorAs<KestraLib::CException_LogicError>();
          lines.push_back(r.error == nullptr ? "stop"
                          : logic != nullptr ? "stop line " + std::to_string(logic->GetLine())
                                             : "stop other");
          break;
        }
        default: lines.push_back(KestraTest::ToString(r.call)); break;
      }
    }
    return lines;
  }

  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_folder.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::wstring m_module = L"EventFeed";  // the feed build that Start loads
  testzone::CScopedZone m_zone;
  KestraTest::CTestFolder m_folder;
  KestraTest::CTestHost m_host;
  KestraTest::PluginPtr<KestraLib::IEventFeed> m_feed;
  std::unique_ptr<KestraLib::IThread> m_thread;
};

}  // namespace eventtest
