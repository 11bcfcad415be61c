#include "index/CRecordFileParser.h"

#include <atomic>
#include <chrono>
#include <cwchar>
#include <list>
#include <mutex>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

#include "CParserWorker.h"
#include "index/CFolderWalk.h"
#include "index/CListenerSet.h"
#include "index/CRecordNameHelper.h"
#include "index/CTriggerEventReader.h"
#include "index/IndexKinds.h"
#include "base/CUseComWorkerThread.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "base/DateTimeText.h"

namespace {

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// Checked stamps as local times, summer time left to the zone; -1 when a stamp has none. The
// start of each local hour is made once (the calendar call costs more than a whole name) and
// the minutes and seconds are added to it: names of one hour share it.
class CStampClock {
 public:
  std::int64_t Time(const std::wstring& stamp) {
    const std::wstring_view hour(stamp.data(), 10);
    if (!m_valid || hour != m_hour) {
      std::tm fields = platform::LocalFields(Field(stamp, 0, 4), Field(stamp, 4, 2), Field(stamp, 6, 2),
                                             Field(stamp, 8, 2), 0, 0);
      m_base = platform::MakeTime64(&fields);
      m_hour.assign(hour);
      m_valid = true;
    }
    if (m_base < 0) return -1;
    const std::int64_t time = m_base + Field(stamp, 10, 2) * 60 + Field(stamp, 12, 2);
    return time <= platform::kMaxTime64 ? time : -1;
  }

 private:
  static int Field(const std::wstring& stamp, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (stamp[i] - L'0');
    return value;
  }
  std::wstring m_hour;
  std::int64_t m_base = -1;
  bool m_valid = false;
};

// The job's hour key: the key path's second-last and last names.
std::wstring HourKeyOf(std::wstring path) {
  const CRecordNameHelper names;
  const std::wstring hour = names.SplitLastName(path);
  return names.SplitLastName(path) + hour;
}

}  // namespace

class CRecordFileParser::Impl : public CParserWorker {
 public:
  using Job = std::shared_ptr<JOB_ITEM>;

  explicit Impl(platform::CRITICAL_SECTION* resultLock) : CParserWorker(resultLock) { Initialize(); }
  ~Impl() override { Stop(); }

  bool Request(Job job, int recordKind) {
    if (m_event) m_event->Reset();
    m_interrupt = true;
    m_recordKind = recordKind;
    Requeue(CurrentJob());
    {
      std::lock_guard<std::mutex> queue(m_queueLock);
      auto found = FindLocked(job->keyPath);
      if (found != m_stack.end()) {
        Job first = *found;  // keeps its folders, positions, last begin and vector
        m_stack.erase(found);
        m_stack.push_back(first);
      } else {
        job->id = ++m_counter;
        m_stack.push_back(job);
      }
    }
    if (m_event) m_event->Set();
    return true;
  }

  bool IsDone(const std::wstring& keyPath, int year, int month, int day, int hour, int minute) {
    std::lock_guard<std::mutex> run(m_runLock);  // waits while a job is read
    Job job = CurrentJob();
    if (!job || job->keyPath != keyPath) {
      std::lock_guard<std::mutex> queue(m_queueLock);
      const auto found = FindLocked(keyPath);
      job = found != m_stack.end() ? *found : nullptr;
    }
    if (!job) return true;
    if (year > 0) {
      std::tm fields = platform::LocalFields(year, month, day, hour, minute, 0);
      const std::int64_t time = platform::MakeTime64(&fields);
      if (time >= 0 && time + 300 < job->lastBegin) return true;
    }
    return false;
  }

  bool IsWorkerThread() const {
    return m_worker.GetThreadId() == static_cast<decltype(m_worker.GetThreadId())>(::syscall(SYS_gettid));
  }

  void Cancel(const std::wstring& keyPath) {
    m_interrupt = true;
    if (m_event) m_event->Reset();
    {
      std::lock_guard<std::mutex> run(m_runLock);
      Requeue(CurrentJob());
      SetCurrent(nullptr);
      std::lock_guard<std::mutex> queue(m_queueLock);
      const auto found = FindLocked(keyPath);
      if (found != m_stack.end()) m_stack.erase(found);
    }
    if (m_event) m_event->Set();  // the other jobs go on
  }

  void CancelAll() {
    if (m_event) m_event->Reset();
    m_interrupt = true;
    std::lock_guard<std::mutex> run(m_runLock);
    {
      std::lock_guard<std::mutex> queue(m_queueLock);
      m_stack.clear();
    }
    SetCurrent(nullptr);
  }

  void ChangeListener(CCameraRecordInfo::IParserListener* listener, bool add) {
    m_interrupt = true;
    if (m_event) m_event->Reset();
    {
      std::lock_guard<std::mutex> run(m_runLock);
      Requeue(CurrentJob());
      SetCurrent(nullptr);
    }
    if (add)
      m_listeners.Add(listener);
    else
      m_listeners.Remove(listener);
    if (m_event) m_event->Set();  // the interrupted job resumes from its positions
  }

  void Stop() {
    if (m_stopped.exchange(true)) return;
    m_stop = true;
    if (m_event) {
      m_event->Reset();
      m_worker.RemoveHandle(m_event.get());
      m_worker.Shutdown(10000);
    }
    m_listeners.Clear();
    m_event.reset();
  }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE object) override {
    if (object != m_event.get()) return S_OK;
    try {
      for (;;) {
        if (m_stop) return S_OK;
        Job job;
        {
          std::lock_guard<std::mutex> run(m_runLock);
          {
            std::lock_guard<std::mutex> queue(m_queueLock);
            if (m_stack.empty()) return S_OK;
            job = m_stack.back();
            m_stack.pop_back();
          }
          SetCurrent(job);
          m_interrupt = false;
          m_walk.Reset();
          m_beginClock = m_endClock = m_eventClock = CStampClock();  // the zone may have changed
          for (const std::wstring& folder : job->folders)
            if (!ParseFolder(*job, folder)) return S_OK;  // the job stays current
          SetCurrent(nullptr);
        }
        if (job->lastBegin != 0) {
          const RecordFileEntry notice{job->lastBegin, job->lastBegin, 0, 0, job->keyPath};
          m_listeners.ForEach([&](CCameraRecordInfo::IParserListener* listener) { listener->OnFileFound(notice); });
        }
        Sleep(100);
      }
    } catch (...) {
      // The run ends; the job in progress stays current.
    }
    return S_OK;
  }

  CListenerSet<CCameraRecordInfo::IParserListener> m_listeners;

 private:
  Job CurrentJob() const {
    std::lock_guard<std::mutex> held(m_currentLock);
    return m_current;
  }
  void SetCurrent(Job job) {
    std::lock_guard<std::mutex> held(m_currentLock);
    m_current = std::move(job);
  }
  std::list<Job>::iterator FindLocked(const std::wstring& keyPath) {
    for (auto it = m_stack.begin(); it != m_stack.end(); ++it)
      if ((*it)->keyPath == keyPath) return it;
    return m_stack.end();
  }
  void Requeue(const Job& job) {
    if (!job) return;
    std::lock_guard<std::mutex> queue(m_queueLock);
    if (FindLocked(job->keyPath) == m_stack.end()) m_stack.push_back(job);
  }
  bool Interrupted() const { return m_stop || m_interrupt; }

  bool ParseFolder(JOB_ITEM& job, const std::wstring& folder) {
    CFolderWalk::CLevel level(m_walk, folder);
    if (!level.Entered()) return true;  // a missing folder counts as read
    const std::wstring hourKey = HourKeyOf(job.keyPath);
    const CRecordNameHelper names;
    ResumePosition& position = job.resumePositions[folder];
    for (std::size_t i = position.entry; i < level.GetCount(); ++i) {
      if (position.entry != i) {
        position.entry = i;
        position.event = 0;
      }
      if (Interrupted()) return false;
      const std::wstring& name = level.GetAt(i);
      if (level.IsFolderAt(i)) {
        Sleep(1);
        if (!ParseFolder(job, level.PathAt(i))) return false;
        continue;
      }
      if (!level.IsFileAt(i)) continue;
      if (name == L"triggerEventInfo.dat" && m_recordKind == IndexRecordKind::kTriggerEvent) {
        if (!AppendTriggerEvents(job, folder, position)) return false;
        continue;  // the index then fails the name check
      }
      if (!names.IsRecordFileName(name)) continue;
      const std::wstring beginStamp = name.substr(0, 14), endStamp = name.substr(15, 14);
      if (beginStamp.compare(0, 10, hourKey) != 0 && endStamp.compare(0, 10, hourKey) != 0) continue;
      const std::int64_t begin = m_beginClock.Time(beginStamp), end = m_endClock.Time(endStamp);
      if (begin < 0 || end < 0 || begin == end) continue;
      // Event recordings carry the event time as a third stamp; a short name has none.
      std::int64_t eventTime = 0;
      if (m_recordKind == IndexRecordKind::kEvent && name.size() == 48 && names.IsDateTimeText(name.substr(30, 14)))
        eventTime = std::max<std::int64_t>(0, m_eventClock.Time(name.substr(30, 14)));
      if (Interrupted()) return false;
      Append(job, RecordFileEntry{begin, end, eventTime, 0, platform::JoinPath(folder, name)});
    }
    position.entry = level.GetCount();  // read to its end: a resumed job appends nothing again
    position.event = 0;
    return true;
  }

  // The events of the folder's index from the position on; false when interrupted (the
  // position then names the next event).
  bool AppendTriggerEvents(JOB_ITEM& job, const std::wstring& folder, ResumePosition& position) {
    CTriggerEventReader reader;
    if (!reader.Create()) return true;
    long count = 0;
    if (!reader.GetEventCount(folder, &count)) return true;
    for (long index = position.event; index < count; ++index) {
      CTriggerEventReader::Event event;
      std::int64_t time = 0;
      if (!reader.GetEventInfo(folder, index, &event) || !ParseDateTimeText(event.time, time)) {
        position.event = index + 1;
        continue;
      }
      const std::int64_t pre = event.pre, post = event.post < 0 ? -event.post : event.post;
      if (pre < 0 || pre > kMaxEventSeconds || post > kMaxEventSeconds) {  // a damaged record
        position.event = index + 1;
        continue;
      }
      if (Interrupted()) return false;
      const std::int32_t milliseconds =
          event.time.size() >= 3 ? static_cast<std::int32_t>(std::wcstol(event.time.substr(event.time.size() - 3).c_str(), nullptr, 10)) : 0;
      Append(job, RecordFileEntry{time - pre, time + post, time, milliseconds, std::wstring()});
      position.event = index + 1;
    }
    return true;
  }

  void Append(JOB_ITEM& job, const RecordFileEntry& entry) {
    platform::EnterCriticalSection(m_resultLock);
    if (job.results && !m_dropped) job.results->push_back(entry);
    platform::LeaveCriticalSection(m_resultLock);
    job.lastBegin = entry.begin;  // under the run lock, where IsDone reads it
  }

  std::atomic<bool> m_interrupt{false};
  std::atomic<int> m_recordKind{0};
  std::list<Job> m_stack;
  Job m_current;
  int m_counter = 0;
  mutable std::mutex m_queueLock;
  mutable std::mutex m_currentLock;
  std::mutex m_runLock;
  CFolderWalk m_walk;
  CStampClock m_beginClock, m_endClock, m_eventClock;  // used by the worker only
};

CRecordFileParser::CRecordFileParser(platform::CRITICAL_SECTION* resultLock) : m_impl(new Impl(resultLock)) {}
CRecordFileParser::~CRecordFileParser() { delete m_impl; }
bool CRecordFileParser::Initialize() { return m_impl->Initialize(); }
bool CRecordFileParser::Request(std::shared_ptr<JOB_ITEM> job, int recordKind) {
  return m_impl->Request(std::move(job), recordKind);
}
bool CRecordFileParser::IsDone(const std::wstring& keyPath, int year, int month, int day, int hour, int minute) {
  return m_impl->IsDone(keyPath, year, month, day, hour, minute);
}
bool CRecordFileParser::IsWorkerThread() const { return m_impl->IsWorkerThread(); }
void CRecordFileParser::Cancel(const std::wstring& keyPath) { m_impl->Cancel(keyPath); }
void CRecordFileParser::CancelAll() { m_impl->CancelAll(); }
void CRecordFileParser::Stop() { m_impl->Stop(); }
void CRecordFileParser::DropResults() { m_impl->DropResults(); }
void CRecordFileParser::AddListener(CCameraRecordInfo::IParserListener* listener) { m_impl->ChangeListener(listener, true); }
void CRecordFileParser::RemoveListener(CCameraRecordInfo::IParserListener* listener) {
  m_impl->ChangeListener(listener, false);
}
HWL::CUseComWorkerThread& CRecordFileParser::GetWorker() { return m_impl->m_worker; }
