/*
 * Runs a background thread that takes jobs from the parser, makes a working folder for each one's
 * item and reports the job back. Start builds the folder, the thread and the wake event in that
 * order; Wake sets the event and Execute then handles one job per run, waking itself again until
 * the manager has none left. The destructor stops the thread before it deletes the folder tree.
 */
#include "model/CPlayFileMpeg4ParseWorker.h"

#include "model/CMpeg4FileItem.h"
#include "model/IPlayFileItem.h"
#include "model/PlayClientSettings.h"
#include "platform/work_folder.h"
#include "base/CDirOperation.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Makes the folder beneath the private base (the base itself again when it went away).
bool MakeWorkFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(folder.parent_path(), error))) platform::PrivateWorkBase();
  return platform::MakePrivateFolder(folder);
}

}  // namespace

class CPlayFileMpeg4ParseWorker::Impl final : public ATL::IWorkerThreadClient {
 public:
  ~Impl() override {
    if (m_threadStarted) {
      // The thread has to end before the folder is deleted, since Execute makes folders beneath
      // it.
      if (m_wake) m_worker.RemoveHandle(m_wake.get());
      m_worker.Shutdown(10000);
    }
    // Only a folder this worker made or accepted as its own; a link there goes as a link.
    if (m_folderMade) CDirOperation(m_folder.wstring()).DeleteTree();
  }

  bool Start(CPlayFileMpeg4Parser::IMpeg4Manager* manager, platform::HANDLE jobEvent) {
    m_rate = playsettings::ReadPlayInt(L"mpeg4iframeonlymaxrate");
    m_manager = manager;
    try {
      const fs::path base = platform::PrivateWorkBase();
      if (base.empty()) throw L"テンポラリフォルダが作成できない!";
      const fs::path folder = base / ("KestraPlayer_" + std::to_string(platform::CurrentThreadId()));
      {
        std::lock_guard<std::mutex> hold(m_folderLock);
        m_folder = folder;
      }
      if (!MakeWorkFolder(folder)) throw L"テンポラリフォルダが作成できない!";
      m_folderMade = true;
      if (FAILED(m_worker.Initialize())) return false;
      // Set before the wake event exists, so the destructor shuts the thread down even when the
      // rest of Start fails.
      m_threadStarted = true;
      m_wake = platform::CreateEvent(false, false);
      if (!m_wake) throw L"initialize fail ( event create )";
      // Stored before the handle is added, because Execute may run from then on and passes it to
      // TakeNextJob.
      m_jobEvent = jobEvent;
      if (FAILED(m_worker.AddHandle(m_wake.get(), this, 0))) return false;
      m_worker.SetThreadPriority(platform::THREAD_PRIORITY_BELOW_NORMAL);
      return true;
    } catch (...) {
      return false;
    }
  }

  void Wake() {
    if (m_wake) m_wake->Set();
  }

  HRESULT Execute(ATL::DWORD_PTR, ATL::HANDLE) override {
    boost::shared_ptr<CMpeg4FileItem> job;
    // No job means no new wake: the thread then waits until AddFile wakes it.
    if (!m_manager->TakeNextJob(job, m_jobEvent)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return S_OK;
    }
    IPlayFileItem* item = job->GetItem();
    try {
      if (!item->IsCancelled()) {
        const fs::path camera = m_folder / std::to_string(item->GetIndex());
        // Either folder may have gone since the last job, so both are made again; the camera
        // folder is named by the item's index.
        if (!MakeWorkFolder(m_folder) || !MakeWorkFolder(camera))
          throw std::runtime_error("テンポラリフォルダが作成できない!");
      }
    } catch (...) {
      // Any failure ends as mark 0 and a broken item. The inner try keeps an exception from
      // SetState away from OnParsed, which has to run: RemoveItem waits until it does.
      m_manager->MarkFile(item, 0);
      try {
        item->SetState(IPlayFileItem::kBroken);
      } catch (...) {
      }
    }
    m_manager->OnParsed(job);
    // More jobs may be pending, and one wake serves one job.
    m_wake->Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return S_OK;
  }
  HRESULT CloseHandle(ATL::HANDLE) override { return S_OK; }

  fs::path Folder() const {
    std::lock_guard<std::mutex> hold(m_folderLock);
    return m_folder;
  }

  std::atomic<bool> m_iFrameOnly{false};
  int m_rate = 0;

 private:
  ATL::CWorkerThread m_worker;
  std::unique_ptr<platform::CEvent> m_wake;
  platform::HANDLE m_jobEvent = nullptr;                       // the parser's
  CPlayFileMpeg4Parser::IMpeg4Manager* m_manager = nullptr;  // not owned
  mutable std::mutex m_folderLock;                            // the name, written once by Start
  fs::path m_folder;
  bool m_threadStarted = false;
  bool m_folderMade = false;
};

CPlayFileMpeg4ParseWorker::CPlayFileMpeg4ParseWorker() : m_impl(std::make_unique<Impl>()) {}
CPlayFileMpeg4ParseWorker::~CPlayFileMpeg4ParseWorker() = default;

void CPlayFileMpeg4ParseWorker::Wake() { m_impl->Wake(); }
bool CPlayFileMpeg4ParseWorker::Start(CPlayFileMpeg4Parser::IMpeg4Manager* manager, platform::HANDLE jobEvent) {
  return m_impl->Start(manager, jobEvent);
}
void CPlayFileMpeg4ParseWorker::SetIFrameOnly(bool on) { m_impl->m_iFrameOnly = on; }
bool CPlayFileMpeg4ParseWorker::IsIFrameOnly() const { return m_impl->m_iFrameOnly; }
int CPlayFileMpeg4ParseWorker::GetIFrameOnlyMaxRate() const { return m_impl->m_rate; }
fs::path CPlayFileMpeg4ParseWorker::GetWorkingFolder() const { return m_impl->Folder(); }
