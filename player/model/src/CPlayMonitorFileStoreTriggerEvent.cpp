/*
 * Forwards the store interface to an implementation built on the shared base for downloaded record
 * files, adding only the list getter and the trimming window. Calls from the thread pass through
 * Tick and Update to that implementation, and the getter feeds the downloader and the parser that
 * the base owns. Open starts the thread before the implementation, and the destructor stops it
 * before letting the implementation go.
 */
#include "model/CPlayMonitorFileStoreTriggerEvent.h"

#include "ContinuousStoreImpl.h"
#include "model/CPlayListGetterTriggerEvent.h"

namespace {

constexpr int kPeriodSeconds = 5;

}  // namespace

class CPlayMonitorFileStoreTriggerEvent::Impl final : public CContinuousStoreImpl {
 public:
  using CContinuousStoreImpl::CContinuousStoreImpl;
  // Here the TrimCamera override is still in force; once this body has ended, a virtual call would
  // no longer reach it.
  ~Impl() override { Close(); }

 protected:
  boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener> MakeGetter() override {
    // The getter receives plain pointers to the parser and the downloader, so it must not be used
    // after them. Open asks for it only after Keep was given the ranges and the record info.
    return boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener>(
        new CPlayListGetterTriggerEvent(m_ranges, &m_parser, m_info, &m_downloader));
  }
  // Two loaded hours back, 26 hours forward: the hours a trigger event may reach.
  void TrimCamera(CPlayMonitorFileStoreCamera& store, std::int64_t hourStart) override {
    store.TrimAroundTriggerEvent(hourStart);
  }
};

CPlayMonitorFileStoreTriggerEvent::CPlayMonitorFileStoreTriggerEvent()
    : IPlayMonitorFileStore(kPeriodSeconds), m_impl(std::make_unique<Impl>(this)) {}

CPlayMonitorFileStoreTriggerEvent::~CPlayMonitorFileStoreTriggerEvent() {
  // The thread runs the implementation's Tick and Update: it ends before the implementation.
  Stop();
  m_impl.reset();
}

bool CPlayMonitorFileStoreTriggerEvent::Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed,
                                      CDownloadedRanges* ranges, void* playerWindow, CCameraRecordInfo* info) {
  // False has two sources. Either the thread did not start and nothing was set up, or the
  // downloader did not initialize, and then the list getter has already been started and stays
  // until the destructor.
  if (!Start(true)) return false;
  return m_impl->Open(clock, status, speed, ranges, playerWindow, info);
}

void CPlayMonitorFileStoreTriggerEvent::SetCameras(std::set<int> cameras) { m_impl->SetCameras(cameras); }

boost::shared_ptr<CPlayMonitorFileStoreCamera>& CPlayMonitorFileStoreTriggerEvent::GetCameraStore(
    boost::shared_ptr<CPlayMonitorFileStoreCamera>& out, int camera) {
  return m_impl->GetCameraStore(out, camera);
}

bool CPlayMonitorFileStoreTriggerEvent::Update() { return m_impl->Update(); }
void CPlayMonitorFileStoreTriggerEvent::Tick() { m_impl->Tick(); }

IFileListRequeustQueue& CPlayMonitorFileStoreTriggerEvent::GetQueue() { return *m_impl; }
// The downloader and the parser are members of the implementation, so these references end with
// the store.
CPlayFileDownloaderBasic& CPlayMonitorFileStoreTriggerEvent::GetDownloader() { return m_impl->m_downloader; }
CPlayFileMpeg4Parser& CPlayMonitorFileStoreTriggerEvent::GetParser() { return m_impl->m_parser; }
std::vector<boost::shared_ptr<CPlayListGetWorker>> CPlayMonitorFileStoreTriggerEvent::GetListGetWorkers() const {
  return m_impl->Workers();
}
