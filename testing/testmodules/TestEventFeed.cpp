// An event feed that reads its event folder once: files named "E<event>_<picture>.jpg" form the
// events (in name order), each reported as a new event, its pictures and its information;
// other files are reported as unmatched. The thread then waits for its stop. A folder that
// cannot be read ends the thread with a CException_FileSystemError. Parameter: "Probe".
#include "KestraLib/EventFeed.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"
#include "KestraLib/PluginExports.h"
#include "KestraLib/Thread.h"
#include "TestModule.h"
#include "platform/text.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

namespace {

using namespace KestraLib;
using KestraTestModule::kRevision;

class CFolderThread final : public CWorkerThread {
 public:
  CFolderThread(std::wstring folder, IEventThreadCallback* callback)
      : m_folder(std::move(folder)), m_callback(callback) {}
  // Joins here, while the folder name and callback pointer still exist; ThreadMain uses both.
  ~CFolderThread() override { StopAndJoin(); }

 protected:
  void ThreadMain() override {
    m_callback->OnAfterThreadStart(CTimeStamp());
    // Holds a copy of the exception beyond its handler, because the stop report below passes a
    // pointer to it. Both a normal stop and a folder failure thus end in the same single report.
    std::optional<CException_FileSystemError> failure;
    try {
      ReadFolder();
      while (!IsRequiredStop()) WaitStopOrTimeout(20);
    } catch (const CException_FileSystemError& e) {
      failure.emplace(e);
    }
    m_callback->OnBeforeThreadStop(CTimeStamp(), failure ? &*failure : nullptr);
  }

 private:
  void ReadFolder() {
    namespace fs = std::filesystem;
    const fs::path folder(platform::WideToUtf8(m_folder));
    std::error_code ec;
    // With an error code the iterator reports a failed opening without throwing, so the failure
    // can be turned into the exception type that ThreadMain catches.
    fs::directory_iterator it(folder, ec);
    if (ec) {
      throw CException_FileSystemError(kRevision, "TestEventFeed", __LINE__,
                                       (L"Cannot read folder [" + m_folder + L"].").c_str());
    }
    // Directory iteration has no defined order; the map sorts the files by name.
    std::map<std::string, fs::path> files;
    for (const auto& entry : it) files.emplace(entry.path().filename().string(), entry.path());

    static const std::regex pattern("E([0-9]+)_([0-9]+)\\.jpg");
    // Keyed by the parsed number, so event 2 comes before event 10. Pictures within an event keep
    // the text order of their names: E1_10.jpg comes before E1_2.jpg.
    std::map<int, std::vector<fs::path>> events;
    for (const auto& [name, path] : files) {
      std::smatch m;
      // The whole name must match: E3_1.jpg belongs to event 3, while E3_1.jpg.bak is unmatched.
      if (std::regex_match(name, m, pattern)) {
        events[std::stoi(m[1].str())].push_back(path);
      } else {
        // Sorting out all names first means that every unmatched file is reported before the first
        // event.
        m_callback->OnUnmatchedFile(platform::Utf8ToWide(path.string()));
      }
    }
    for (const auto& [number, pictures] : events) {
      m_callback->OnEnterNewEvent();
      // The times are those of reading the pictures, not of the files. An event exists only with
      // at least one picture, so first is set when it is dereferenced below.
      std::optional<CTimeStamp> first;
      CTimeStamp last;
      for (const fs::path& picture : pictures) {
        std::ifstream in(picture, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        const CTimeStamp now;
        if (!first) first = now;
        last = now;
        m_callback->OnAfterTakeEventBinary(number,
                                           CBinary::FromBlock(KestraTestModule::BlockOf(bytes, now)));
      }
      m_callback->OnAfterTakeEventInfo(number, *first, *first, last);
    }
  }

  const std::wstring m_folder;
  IEventThreadCallback* const m_callback;
};

class CTestEventFeed final : public IEventFeed {
 public:
  ~CTestEventFeed() override {
    if (m_probe) ++m_probe->deleted;
  }
  void SetParameters(const ParameterMap& parameters, const CKeyValueList& config,
                     const CEventMotionConfig& event) override {
    m_probe = KestraTest::ProbeFrom(parameters);
    if (m_probe) ++m_probe->initialized;
    m_config = config;
    m_event = event;
  }
  void Start(std::unique_ptr<IThread>& thread, IEventThreadCallback* callback) override {
    auto worker = std::make_unique<CFolderThread>(m_event.GetFolder(), callback);
    // The thread runs before the caller receives it, so callbacks can arrive while Start is still
    // executing. The callback object must live until the thread has ended.
    worker->Start();
    thread = std::move(worker);
  }

 private:
  KestraTest::CProbe* m_probe = nullptr;
  CKeyValueList m_config;
  CEventMotionConfig m_event;
};

}  // namespace

KESTRA_DEFINE_PLUGIN_EXPORTS(EventFeed, CTestEventFeed)
