/*
 * Queues record files and spreads them over worker threads. AddFile puts a job into the pending
 * map and wakes the workers; each worker calls TakeNextJob, which moves the job that suits the
 * play time and direction into the in-progress map, and OnParsed takes it out again. RemoveItem
 * withdraws an item from the pending map, or waits if a worker has it. One mutex guards the shared
 * collections, so ending the workers and changing an item's state happen outside it.
 */
#include "model/CPlayFileMpeg4Parser.h"

#include "clock/PlayTime.h"
#include "clock/PlayerStatus.h"
#include "model/CMpeg4FileItem.h"
#include "model/CPlayFileMpeg4ParseWorker.h"
#include "model/IPlayFileItem.h"
#include "model/PlayClientSettings.h"

#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace {

using Job = boost::shared_ptr<CMpeg4FileItem>;

// Jobs compare by their shared control block.
struct JobOrder {
  bool operator()(const Job& a, const Job& b) const { return a.owner_before(b); }
};

}  // namespace

class CPlayFileMpeg4Parser::Impl final : public CPlayFileMpeg4Parser::IMpeg4Manager {
 public:
  using Pending = std::multimap<std::int64_t, Job>;

  ~Impl() override { Stop(); }

  bool Start(CPlayTime* clock, CPlayerStatus* status) {
    int count = playsettings::ReadPlayInt(L"mpeg4parsercount");
    // Settings below 1 give two workers.
    if (count < 1) count = 2;
    std::vector<boost::shared_ptr<CPlayFileMpeg4ParseWorker>> started;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_workerCount = count;
      m_clock = clock;
      m_status = status;
    }
    for (int i = 0; i < count; ++i) {
      boost::shared_ptr<CPlayFileMpeg4ParseWorker> worker(new CPlayFileMpeg4ParseWorker);
      std::unique_ptr<platform::CEvent> event = platform::CreateEvent(true, false);
      if (!event) break;  // "イベント作成できない。リソース不足か？": no further workers
      platform::HANDLE handle = event.get();
      {
        // The event is stored before its worker starts, because the worker keeps only the bare
        // handle. It stays even when that worker fails to start.
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobEvents.push_back(std::move(event));
      }
      if (worker->Start(this, handle)) started.push_back(worker);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_workers.insert(m_workers.end(), started.begin(), started.end());
    // One started worker is enough; with none, AddFile marks items broken instead of queueing
    // them.
    m_running = !m_workers.empty();
    return m_running;
  }

  void Stop() {
    std::vector<boost::shared_ptr<CPlayFileMpeg4ParseWorker>> workers;
    {
      // Clearing the flag first makes AddFile refuse new items while the workers end; the workers
      // are swapped out so a second Stop finds nothing to end.
      std::lock_guard<std::mutex> hold(m_lock);
      m_running = false;
      m_pending.clear();
      workers.swap(m_workers);
    }
    // The workers take the lock on their threads: they end outside it.
    workers.clear();
    std::lock_guard<std::mutex> hold(m_lock);
    // Workers use these events until their threads have ended, so the events go last.
    m_jobEvents.clear();
  }

  void AddFile(IPlayFileItem* item) {
    std::unique_lock<std::mutex> hold(m_lock);
    if (m_running) {
      Job job(new CMpeg4FileItem(item, this));
      // The end time is the key, which TakeNextJob relies on; files with equal ends can coexist in
      // the multimap.
      m_pending.emplace(item->GetEndTime(), job);
      for (const auto& worker : m_workers) worker->Wake();
      return;
    }
    hold.unlock();
    item->SetState(IPlayFileItem::kBroken);
  }

  void RemoveItem(IPlayFileItem* item) {
    std::unique_lock<std::mutex> hold(m_lock);
    for (auto at = m_pending.begin(); at != m_pending.end(); ++at) {
      if (at->second->GetItem() == item) {
        m_pending.erase(at);
        return;
      }
    }
    Job running;
    for (const auto& [job, event] : m_inProgress)
      if (job->GetItem() == item) running = job;
    if (!running) return;
    // Waits for this job alone: the worker may reuse its job event for its next job first.
    m_leftWork.wait(hold, [&] { return m_inProgress.count(running) == 0; });
    m_marks.erase(running);
  }

  void SetIFrameOnly(bool on) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& worker : m_workers) worker->SetIFrameOnly(on);
  }

  // Picks a job by play time and direction. lower_bound gives the first file that ends at or after
  // t. With pending files 0-60 and 120-180 and t = 90 that is 120-180: forward play takes it,
  // while reverse play sees that it begins after 90 and steps back to 0-60. When all files end
  // before t, or reverse play has nothing earlier, the last one is taken.
  bool TakeNextJob(Job& job, platform::HANDLE jobEvent) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_pending.empty()) return false;
    const std::int64_t t = m_clock != nullptr ? std::int64_t(m_clock->GetTime().seconds) : 0;
    const int status = m_status != nullptr ? m_status->GetStatus() : CPlayerStatus::kNone;
    const bool reverse = status == CPlayerStatus::kReversePlay || status == CPlayerStatus::kReversePause;
    const Pending::iterator last = std::prev(m_pending.end());
    const Pending::iterator p = m_pending.lower_bound(t);
    Pending::iterator chosen;
    if (p == m_pending.end()) {
      chosen = last;
    } else if (!reverse || p->second->GetItem()->GetBeginTime() <= t) {
      chosen = p;
    } else {
      chosen = p == m_pending.begin() ? last : std::prev(p);
    }
    job = chosen->second;
    m_inProgress[job] = jobEvent;
    // An event still set from the worker's previous job would signal this job's end too early.
    if (auto* event = dynamic_cast<platform::CEvent*>(jobEvent)) event->Reset();
    m_pending.erase(chosen);
    return true;
  }

  void MarkFile(IPlayFileItem* item, int mark) override {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [job, event] : m_inProgress)
      if (job->GetItem() == item) m_marks[job] = mark;
  }

  // A job that is no longer in progress is ignored. The erase and the notification happen under
  // the lock, so RemoveItem can't miss them.
  void OnParsed(Job job) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto at = m_inProgress.find(job);
    if (at == m_inProgress.end()) return;
    if (auto* event = dynamic_cast<platform::CEvent*>(at->second)) event->Set();
    m_inProgress.erase(at);
    m_leftWork.notify_all();
  }

  std::size_t WorkerCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_workers.size();
  }
  bool IFrameOnly() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_workers.empty() && m_workers.front()->IsIFrameOnly();
  }
  std::filesystem::path WorkingFolder() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_workers.empty() ? std::filesystem::path() : m_workers.front()->GetWorkingFolder();
  }

 private:
  mutable std::mutex m_lock;  // the maps, the running flag and the collections
  std::condition_variable m_leftWork;
  Pending m_pending;
  std::map<Job, int, JobOrder> m_marks;
  // Each running job with the event of its worker, which the parser owns in m_jobEvents.
  std::map<Job, platform::HANDLE, JobOrder> m_inProgress;
  int m_workerCount = 0;
  std::vector<boost::shared_ptr<CPlayFileMpeg4ParseWorker>> m_workers;
  std::vector<std::unique_ptr<platform::CEvent>> m_jobEvents;
  CPlayTime* m_clock = nullptr;       // not owned
  CPlayerStatus* m_status = nullptr;  // not owned
  bool m_running = false;
};

CPlayFileMpeg4Parser::CPlayFileMpeg4Parser() : m_impl(std::make_unique<Impl>()) {}
CPlayFileMpeg4Parser::~CPlayFileMpeg4Parser() { m_impl->Stop(); }

bool CPlayFileMpeg4Parser::Start(CPlayTime* clock, CPlayerStatus* status) { return m_impl->Start(clock, status); }
void CPlayFileMpeg4Parser::Stop() { m_impl->Stop(); }
void CPlayFileMpeg4Parser::AddFile(IPlayFileItem* item) { m_impl->AddFile(item); }
void CPlayFileMpeg4Parser::RemoveItem(IPlayFileItem* item) { m_impl->RemoveItem(item); }
void CPlayFileMpeg4Parser::SetIFrameOnly(bool on) { m_impl->SetIFrameOnly(on); }
std::size_t CPlayFileMpeg4Parser::GetWorkerCount() const { return m_impl->WorkerCount(); }
bool CPlayFileMpeg4Parser::IsIFrameOnly() const { return m_impl->IFrameOnly(); }
std::filesystem::path CPlayFileMpeg4Parser::GetWorkingFolder() const { return m_impl->WorkingFolder(); }
