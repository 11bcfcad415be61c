#include "index/CRecordTimeListParser.h"

#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <set>
#include <thread>

#include "CParserWorker.h"
#include "index/CFolderWalk.h"
#include "index/CListenerSet.h"
#include "index/CRecordNameHelper.h"
#include "index/CTriggerEventReader.h"
#include "index/IndexKinds.h"
#include "base/CUseComWorkerThread.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "base/DateTimeText.h"

namespace {

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool IsDatName(const std::wstring& name) {
  return (name.size() == 33 || name.size() == 48) && name.compare(name.size() - 4, 4, L".dat") == 0;
}

}  // namespace

class CRecordTimeListParser::Impl : public CParserWorker {
 public:
  using Job = std::shared_ptr<JOB_ITEM>;

  explicit Impl(platform::CRITICAL_SECTION* resultLock) : CParserWorker(resultLock) { Initialize(); }
  ~Impl() override { Stop(); }

  bool Request(Job job, int recordKind) {
    m_recordKind = recordKind;
    {
      std::lock_guard<std::mutex> queue(m_queueLock);
      auto found = m_stack.end();
      for (auto it = m_stack.begin(); it != m_stack.end(); ++it)
        if ((*it)->folder == job->folder) {
          found = it;
          break;
        }
      if (found != m_stack.end()) {
        // The job queued first keeps its vector; it moves to the top.
        Job first = *found;
        m_stack.erase(found);
        m_stack.push_back(first);
      } else {
        job->id = ++m_counter;
        m_stack.push_back(job);
      }
    }
    if (!m_stopped) m_stop = false;
    if (m_event) m_event->Set();
    return true;
  }

  // The worker moves a job from the stack to current under the queue lock, so one look at both
  // under it never falls into the gap between them (which answered "done" before the walk).
  bool IsDone(const std::wstring& folder) const {
    std::lock_guard<std::mutex> queue(m_queueLock);
    {
      std::lock_guard<std::mutex> held(m_currentLock);
      if (m_current && m_current->folder == folder) return false;
    }
    for (const Job& job : m_stack)
      if (job->folder == folder) return false;
    return true;
  }

  void Cancel() {
    if (m_event) m_event->Reset();
    m_stop = true;
    std::lock_guard<std::mutex> run(m_runLock);  // a running walk has seen the flag
    {
      std::lock_guard<std::mutex> queue(m_queueLock);
      m_stack.clear();
    }
    SetCurrent(nullptr);
  }

  void Stop() {
    if (m_stopped.exchange(true)) return;
    m_stop = true;
    m_listeners.Clear();
    ShutdownWorker();
  }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE) override {
    std::lock_guard<std::mutex> run(m_runLock);
    try {
      while (!m_stop) {
        Job job;
        {
          std::lock_guard<std::mutex> queue(m_queueLock);
          if (m_stack.empty()) break;
          job = m_stack.back();
          m_stack.pop_back();
          SetCurrent(job);
        }
        m_walk.Reset();
        if (!ParseFolder(job->folder)) break;  // stopped: the job stays current
        SetCurrent(nullptr);
        Sleep(100);
      }
    } catch (...) {
      // The job in progress stays current; the requester's wait is bounded.
    }
    return S_OK;
  }

  CListenerSet<CCameraRecordInfo::IParserListener> m_listeners;

 private:
  void SetCurrent(Job job) {
    std::lock_guard<std::mutex> held(m_currentLock);
    m_current = std::move(job);
  }

  bool ParseFolder(const std::wstring& folder) {
    Job job;
    {
      std::lock_guard<std::mutex> held(m_currentLock);
      job = m_current;
    }
    if (!job) return false;
    CFolderWalk::CLevel level(m_walk, folder);
    bool handled = false;
    for (std::size_t i = 0; i < level.GetCount(); ++i) {
      if (level.IsFolderAt(i)) {
        Sleep(1);
        if (!ParseFolder(level.PathAt(i))) return false;
      } else if (level.IsFileAt(i) && !handled) {
        handled = true;  // the folder's times come from this file and the listing
        std::set<std::wstring, platform::Utf16Less> reported, silent;
        if (m_recordKind == IndexRecordKind::kTriggerEvent)
          ReadTriggerTimes(folder, level.GetAt(i), reported, silent);
        else
          ReadNameTimes(level, reported);
        Append(*job, folder, reported, silent);
        if (m_stop) return false;
      } else {
        continue;
      }
      Sleep(1);
      if (m_stop) return false;
    }
    return true;
  }

  void ReadTriggerTimes(const std::wstring& folder, const std::wstring& handledFile,
                        std::set<std::wstring, platform::Utf16Less>& reported,
                        std::set<std::wstring, platform::Utf16Less>& silent) {
    CTriggerEventReader reader;
    if (!reader.Create()) return;
    long count = 0;
    if (!reader.GetEventCount(folder, &count)) return;
    for (long index = 0; index < count; ++index) {
      CTriggerEventReader::Event event;
      std::int64_t time = 0;
      std::tm t{};
      if (!reader.GetEventInfo(folder, index, &event) || !ParseDateTimeText(event.time, time) ||
          !platform::LocalTime64(time, &t))
        continue;
      wchar_t key[32];
      std::swprintf(key, 32, L"%04d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
      reported.insert(key);
    }
    // An index without events: the handled record file's own stamps, kept without telling.
    if (count == 0 && handledFile.size() == 33) {
      const CRecordNameHelper names;
      for (const std::wstring& stamp : {handledFile.substr(0, 14), handledFile.substr(15, 14)})
        if (names.IsDateTimeText(stamp)) silent.insert(stamp);
    }
  }

  // The first and the last record names of the leaf (in UTF-16 order) that pass the record-name
  // check with a valid stamp give its times; a stray name (a half-copied file, month 13) is
  // skipped instead of hiding the whole folder. Continuous names give the first begin and the
  // last end; long names their event stamps.
  static void ReadNameTimes(const CFolderWalk::CLevel& level, std::set<std::wstring, platform::Utf16Less>& reported) {
    std::set<std::wstring, platform::Utf16Less> names;
    for (std::size_t i = 0; i < level.GetCount(); ++i)
      if (IsDatName(level.GetAt(i))) names.insert(level.GetAt(i));
    const CRecordNameHelper check;
    auto stampOf = [&check](const std::wstring& name, bool first) {
      const std::wstring base = name.substr(0, name.size() - 4);
      const std::wstring stamp = base.size() == 29 ? base.substr(first ? 0 : 15, 14) : base.substr(30, 14);
      return check.IsRecordFileName(name) && check.IsDateTimeText(stamp) ? stamp : std::wstring();
    };
    std::wstring firstStamp, lastStamp;
    for (auto it = names.begin(); it != names.end() && firstStamp.empty(); ++it) firstStamp = stampOf(*it, true);
    for (auto it = names.rbegin(); it != names.rend() && lastStamp.empty(); ++it) lastStamp = stampOf(*it, false);
    if (firstStamp.empty() || lastStamp.empty()) return;
    reported.insert(firstStamp);
    reported.insert(lastStamp);
  }

  void Append(JOB_ITEM& job, const std::wstring& folder, const std::set<std::wstring, platform::Utf16Less>& reported,
              const std::set<std::wstring, platform::Utf16Less>& silent) {
    platform::EnterCriticalSection(m_resultLock);
    if (job.results && !m_dropped) {
      for (const std::wstring& time : reported) job.results->emplace_back(folder, time);
      for (const std::wstring& time : silent) job.results->emplace_back(folder, time);
    }
    platform::LeaveCriticalSection(m_resultLock);
    m_listeners.ForEach([&](CCameraRecordInfo::IParserListener* listener) {
      for (const std::wstring& time : reported) listener->OnTimeFound(time.substr(0, 8), time.substr(8, 4));
    });
  }

  std::atomic<int> m_recordKind{0};
  std::list<Job> m_stack;
  Job m_current;
  int m_counter = 0;
  mutable std::mutex m_queueLock;    // taken before m_currentLock where both are held
  mutable std::mutex m_currentLock;  // the current job is read through a copy taken under it
  std::mutex m_runLock;
  CFolderWalk m_walk;
};

CRecordTimeListParser::CRecordTimeListParser(platform::CRITICAL_SECTION* resultLock) : m_impl(new Impl(resultLock)) {}
CRecordTimeListParser::~CRecordTimeListParser() { delete m_impl; }
bool CRecordTimeListParser::Initialize() { return m_impl->Initialize(); }
bool CRecordTimeListParser::Request(std::shared_ptr<JOB_ITEM> job, int recordKind) {
  return m_impl->Request(std::move(job), recordKind);
}
bool CRecordTimeListParser::IsDone(const std::wstring& folder) const { return m_impl->IsDone(folder); }
void CRecordTimeListParser::Cancel() { m_impl->Cancel(); }
void CRecordTimeListParser::Stop() { m_impl->Stop(); }
void CRecordTimeListParser::DropResults() { m_impl->DropResults(); }
void CRecordTimeListParser::AddListener(CCameraRecordInfo::IParserListener* listener) { m_impl->m_listeners.Add(listener); }
void CRecordTimeListParser::RemoveListener(CCameraRecordInfo::IParserListener* listener) {
  m_impl->m_listeners.Remove(listener);
}
HWL::CUseComWorkerThread& CRecordTimeListParser::GetWorker() { return m_impl->m_worker; }
