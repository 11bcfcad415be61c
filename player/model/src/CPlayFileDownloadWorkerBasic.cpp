/*
 * Runs a thread that takes items from the downloader one at a time. Execute pops an item, moves it
 * to the downloaded state, in which the item does its own checking, and reports it with Finished.
 * The downloader and its event are borrowed and must outlive the thread.
 */
#include "model/CPlayFileDownloadWorkerBasic.h"

#include "WakeableComWorker.h"
#include "model/IPlayFileDownload.h"
#include "model/IPlayFileItem.h"

#include <chrono>
#include <thread>

class CPlayFileDownloadWorkerBasic::Impl final : public ATL::IWorkerThreadClient {
 public:
  ~Impl() override {
    // Execute uses the members declared after m_thread, which are destroyed before it, so the
    // thread has to end here.
    m_thread.Shutdown();
  }

  bool Start(IPlayFileDownload* downloader, platform::HANDLE doneEvent) {
    m_downloader = downloader;
    m_done = doneEvent;
    return m_thread.Start(this);
  }

  void Wake() { m_thread.Wake(); }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE) override {
    if (IPlayFileItem* item = m_downloader->PopNext(m_done)) {
      try {
        item->SetState(item->IsCancelled() ? IPlayFileItem::kReceiveError : IPlayFileItem::kDownloaded);
      } catch (...) {
        // Setting the error state may throw as well; Finished has to be reached regardless, since
        // Cancel waits for it.
        try {
          item->SetState(IPlayFileItem::kReceiveError);
        } catch (...) {
        }
      }
      m_downloader->Finished(item);
      m_thread.Again();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return S_OK;
  }
  HRESULT CloseHandle(ATL::HANDLE) override { return S_OK; }

  CWakeableComWorker m_thread;

 private:
  platform::HANDLE m_done = nullptr;           // the downloader's
  IPlayFileDownload* m_downloader = nullptr;  // not owned
};

CPlayFileDownloadWorkerBasic::CPlayFileDownloadWorkerBasic() : m_impl(std::make_unique<Impl>()) {}
CPlayFileDownloadWorkerBasic::~CPlayFileDownloadWorkerBasic() = default;

bool CPlayFileDownloadWorkerBasic::Start(IPlayFileDownload* downloader, platform::HANDLE doneEvent) {
  return m_impl->Start(downloader, doneEvent);
}
void CPlayFileDownloadWorkerBasic::Wake() { m_impl->Wake(); }
void CPlayFileDownloadWorkerBasic::SetEnabled(bool enabled) { m_impl->m_thread.m_enabled = enabled; }
bool CPlayFileDownloadWorkerBasic::IsEnabled() const { return m_impl->m_thread.m_enabled; }
