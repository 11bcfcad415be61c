/*
 * Takes record-file items from the downloader on one below-normal-priority thread and settles each
 * as downloaded or receive error. A wake handles a single item, after which the worker signals its
 * own event again, so one wake drains the queue until a pop returns null. Start has to succeed and
 * the worker has to be enabled before a wake has an effect.
 */
#include "model/CPlayFileDownloadWorkerBasic.h"

#include "model/CUseComWorkerThread.h"
#include "model/IPlayFileDownload.h"
#include "model/IPlayFileItem.h"

#include <atomic>
#include <chrono>
#include <thread>

class CPlayFileDownloadWorkerBasic::Impl final : public ATL::IWorkerThreadClient {
 public:
  ~Impl() override {
    // m_work is destroyed before m_worker, so the thread is shut down here while the event it
    // waits on still exists.
    if (m_started) m_worker.Shutdown(10000);
  }

  bool Start(IPlayFileDownload* downloader, platform::HANDLE doneEvent) {
    m_downloader = downloader;
    m_done = doneEvent;
    try {
      if (!m_worker.GetStab().HasEvents() || FAILED(m_worker.Initialize(false))) return false;
      // Set right after Initialize, so a failure further down still gets the thread shut down by
      // the destructor.
      m_started = true;
      m_work = platform::CreateEvent(false, false);
      if (!m_work) throw L"initialize fail ( event create )";
      if (FAILED(m_worker.AddHandle(m_work.get(), this, 0, 1))) return false;
      m_worker.SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
      return true;
    } catch (...) {
      return false;
    }
  }

  void Wake() {
    // A wake while disabled is dropped, not remembered; enabling later does not make up for it.
    if (m_enabled && m_work) m_work->Set();
  }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE) override {
    if (IPlayFileItem* item = m_downloader->PopNext(m_done)) {
      try {
        item->SetState(item->IsCancelled() ? IPlayFileItem::kReceiveError : IPlayFileItem::kDownloaded);
      } catch (...) {
        // A second throw is swallowed so that Finished is still reached for the item.
        try {
          item->SetState(IPlayFileItem::kReceiveError);
        } catch (...) {
        }
      }
      m_downloader->Finished(item);
      m_work->Set();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return S_OK;
  }
  HRESULT CloseHandle(ATL::HANDLE) override { return S_OK; }

  std::atomic<bool> m_enabled{false};

 private:
  HWL::CUseComWorkerThread m_worker;
  std::unique_ptr<platform::CEvent> m_work;
  platform::HANDLE m_done = nullptr;           // the downloader's
  IPlayFileDownload* m_downloader = nullptr;  // not owned
  bool m_started = false;
};

CPlayFileDownloadWorkerBasic::CPlayFileDownloadWorkerBasic() : m_impl(std::make_unique<Impl>()) {}
CPlayFileDownloadWorkerBasic::~CPlayFileDownloadWorkerBasic() = default;

bool CPlayFileDownloadWorkerBasic::Start(IPlayFileDownload* downloader, platform::HANDLE doneEvent) {
  return m_impl->Start(downloader, doneEvent);
}
void CPlayFileDownloadWorkerBasic::Wake() { m_impl->Wake(); }
void CPlayFileDownloadWorkerBasic::SetEnabled(bool enabled) { m_impl->m_enabled = enabled; }
bool CPlayFileDownloadWorkerBasic::IsEnabled() const { return m_impl->m_enabled; }
