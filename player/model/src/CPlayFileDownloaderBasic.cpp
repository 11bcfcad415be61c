/*
 * Queues items by end time and lets a worker thread take the one that best suits the current play
 * position and direction. An item enters through Request, is moved by PopNext to the in-progress
 * map and leaves it with Finished. Cancel withdraws an item at either stage, so that its owner can
 * destroy it afterwards. One mutex guards these collections, and items are held by plain pointer
 * without ownership.
 */
#include "model/CPlayFileDownloaderBasic.h"

#include "clock/PlayTime.h"
#include "clock/PlayerStatus.h"
#include "model/CPlayFileDownloadWorkerBasic.h"
#include "model/IPlayFileItem.h"

#include <boost/shared_ptr.hpp>

#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One worker per downloader: a program constant, not a setting.
constexpr int kWorkerCount = 1;

}  // namespace

class CPlayFileDownloaderBasic::Impl final : public IPlayFileDownload {
 public:
  using Queue = std::multimap<std::int64_t, IPlayFileItem*>;

  ~Impl() override { Clear(); }

  bool Initialize(CPlayTime* clock, CPlayerStatus* status, void* window) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_clock = clock;
      m_status = status;
      m_window = window;
    }
    bool result = true;
    for (int i = 0; i < kWorkerCount; ++i) {
      try {
        auto worker = boost::shared_ptr<CPlayFileDownloadWorkerBasic>(new CPlayFileDownloadWorkerBasic);
        std::unique_ptr<platform::CEvent> done = platform::CreateEvent(true, false);
        if (!done) throw L"イベント作成できない。リソース不足か？";
        // Taken before the move below empties done; the event itself keeps its address inside the
        // vector's unique_ptr.
        platform::HANDLE event = done.get();
        {
          std::lock_guard<std::mutex> hold(m_lock);
          m_doneEvents.push_back(std::move(done));
        }
        if (worker->Start(this, event)) {
          std::lock_guard<std::mutex> hold(m_lock);
          m_workers.push_back(worker);
        } else {
          result = false;
        }
      } catch (...) {
        result = false;
        break;
      }
    }
    return result;
  }

  void SetCameraCount(int) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (std::size_t i = 0; i < m_workers.size(); ++i) m_workers[i]->SetEnabled(i == 0);
  }

  void Clear() {
    std::vector<boost::shared_ptr<CPlayFileDownloadWorkerBasic>> workers;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_queue.clear();
      workers.swap(m_workers);
    }
    // Each worker's thread may still be taking the lock: they stop outside it.
    workers.clear();
    // The events go last, because a worker finishing its item still sets its event through the
    // bare handle.
    std::lock_guard<std::mutex> hold(m_lock);
    m_doneEvents.clear();
  }

  void Request(IPlayFileItem* item) override {
    std::lock_guard<std::mutex> hold(m_lock);
    // The key need not be unique: items with the same end time, such as those of several cameras,
    // wait side by side.
    m_queue.emplace(item->GetEndTime(), item);
    for (const auto& worker : m_workers) worker->Wake();
  }

  IPlayFileItem* PopNext(platform::HANDLE doneEvent) override {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_queue.empty()) return nullptr;
    const std::int64_t t = m_clock != nullptr ? std::int64_t(m_clock->GetTime().seconds) : 0;
    const int status = m_status != nullptr ? m_status->GetStatus() : CPlayerStatus::kNone;
    const bool reverse = status == CPlayerStatus::kReversePlay || status == CPlayerStatus::kReversePause;
    const Queue::iterator last = std::prev(m_queue.end());
    Queue::iterator chosen;
    if (!reverse) {
      // Finds the first item ending after t, so the one being played or the next to come. With
      // ends 100, 200 and 300, t = 200 gives 300; t = 350 is past them all and falls back to the
      // last.
      chosen = m_queue.upper_bound(t);
      if (chosen == m_queue.end()) chosen = last;
    } else if (m_queue.begin()->first > t) {
      // All queued items end after t, so the one that ends first is taken.
      chosen = m_queue.begin();
    } else {
      // In reverse the end counts as inside. For items 0-100, 100-200 and 260-300, t = 200 gives
      // 100-200; t = 250 lies in the gap before 260 and also gives 100-200, the last one ending
      // before it.
      const Queue::iterator c = m_queue.lower_bound(t);
      if (c == m_queue.end()) {
        chosen = last;
      } else if (c->second->GetBeginTime() <= t && t <= c->first) {
        chosen = c;
      } else {
        chosen = c == m_queue.begin() ? last : std::prev(c);
      }
    }
    IPlayFileItem* item = chosen->second;
    // Entered under the same lock hold that takes the item off the queue, so Cancel finds it in
    // one place or the other.
    m_inProgress[item] = doneEvent;
    if (auto* event = dynamic_cast<platform::CEvent*>(doneEvent)) event->Reset();
    m_queue.erase(chosen);
    return item;
  }

  void Finished(IPlayFileItem* item) override {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto at = m_inProgress.find(item);
    if (at == m_inProgress.end()) return;
    if (auto* event = dynamic_cast<platform::CEvent*>(at->second)) event->Set();
    // Once the lock is released a waiting Cancel may return and the item be destroyed, so the
    // worker must not touch it after Finished.
    m_inProgress.erase(at);
    // Wakes all waiters, since Cancel calls for different items can wait on this one condition
    // variable.
    m_leftWork.notify_all();
  }

  // On return neither the queue nor a worker holds the item. This can block for as long as the
  // worker needs; called by the worker for the item in hand it would wait forever, as Finished
  // comes only afterwards.
  void Cancel(IPlayFileItem* item) override {
    std::unique_lock<std::mutex> hold(m_lock);
    for (auto at = m_queue.begin(); at != m_queue.end(); ++at) {
      if (at->second == item) {
        m_queue.erase(at);
        return;
      }
    }
    // Waits for this item alone: the worker may reuse its done event for its next item first.
    m_leftWork.wait(hold, [&] { return m_inProgress.count(item) == 0; });
  }

  std::size_t GetQueuedCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_queue.size();
  }
  std::size_t GetWorkerCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_workers.size();
  }

 private:
  mutable std::mutex m_lock;  // guards the collections and the pointers below
  std::condition_variable m_leftWork;
  Queue m_queue;
  std::map<IPlayFileItem*, platform::HANDLE> m_inProgress;
  std::vector<boost::shared_ptr<CPlayFileDownloadWorkerBasic>> m_workers;
  std::vector<std::unique_ptr<platform::CEvent>> m_doneEvents;
  CPlayTime* m_clock = nullptr;      // not owned
  CPlayerStatus* m_status = nullptr;  // not owned
  void* m_window = nullptr;           // not used
};

CPlayFileDownloaderBasic::CPlayFileDownloaderBasic() : m_impl(std::make_unique<Impl>()) {}
CPlayFileDownloaderBasic::~CPlayFileDownloaderBasic() { m_impl->Clear(); }

bool CPlayFileDownloaderBasic::Initialize(CPlayTime* clock, CPlayerStatus* status, void* window) {
  return m_impl->Initialize(clock, status, window);
}
void CPlayFileDownloaderBasic::SetCameraCount(int cameras) { m_impl->SetCameraCount(cameras); }
void CPlayFileDownloaderBasic::Clear() { m_impl->Clear(); }
void CPlayFileDownloaderBasic::Request(IPlayFileItem* item) { m_impl->Request(item); }
IPlayFileItem* CPlayFileDownloaderBasic::PopNext(platform::HANDLE doneEvent) { return m_impl->PopNext(doneEvent); }
void CPlayFileDownloaderBasic::Finished(IPlayFileItem* item) { m_impl->Finished(item); }
void CPlayFileDownloaderBasic::Cancel(IPlayFileItem* item) { m_impl->Cancel(item); }
std::size_t CPlayFileDownloaderBasic::GetQueuedCount() const { return m_impl->GetQueuedCount(); }
std::size_t CPlayFileDownloaderBasic::GetWorkerCount() const { return m_impl->GetWorkerCount(); }
