/*
 * Holds the file store for a set of cameras behind a thin outer class. The outer class starts and
 * stops the thread and forwards its calls to Impl, which supplies the list getter and the trimming
 * rule to the shared base. Open starts the thread before it opens Impl, and the destructor stops
 * the thread before Impl goes.
 */
#include "model/CPlayMonitorFileStoreBasic.h"

#include "ContinuousStoreImpl.h"
#include "model/CPlayListGetterBasic.h"

namespace {

constexpr int kPeriodSeconds = 5;

}  // namespace

class CPlayMonitorFileStoreBasic::Impl final : public CContinuousStoreImpl {
 public:
  using CContinuousStoreImpl::CContinuousStoreImpl;
  // Close runs in this destructor because calls to MakeGetter or TrimCamera no longer reach these
  // overrides once the base destructor runs.
  ~Impl() override { Close(); }

 protected:
  boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener> MakeGetter() override {
    return boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener>(
        new CPlayListGetterBasic(m_ranges, &m_parser, m_info, &m_downloader));
  }
  void TrimCamera(CPlayMonitorFileStoreCamera& store, std::int64_t hourStart) override { store.TrimAround(hourStart); }
};

CPlayMonitorFileStoreBasic::CPlayMonitorFileStoreBasic()
    : IPlayMonitorFileStore(kPeriodSeconds), m_impl(std::make_unique<Impl>(this)) {}

CPlayMonitorFileStoreBasic::~CPlayMonitorFileStoreBasic() {
  // The thread runs the implementation's Tick and Update: it ends before the implementation.
  Stop();
  m_impl.reset();
}

bool CPlayMonitorFileStoreBasic::Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed,
                                      CDownloadedRanges* ranges, void* playerWindow, CCameraRecordInfo* info) {
  if (!Start(true)) return false;
  return m_impl->Open(clock, status, speed, ranges, playerWindow, info);
}

void CPlayMonitorFileStoreBasic::SetCameras(std::set<int> cameras) { m_impl->SetCameras(cameras); }

boost::shared_ptr<CPlayMonitorFileStoreCamera>& CPlayMonitorFileStoreBasic::GetCameraStore(
    boost::shared_ptr<CPlayMonitorFileStoreCamera>& out, int camera) {
  return m_impl->GetCameraStore(out, camera);
}

bool CPlayMonitorFileStoreBasic::Update() { return m_impl->Update(); }
void CPlayMonitorFileStoreBasic::Tick() { m_impl->Tick(); }

// A configured limit from 1 up wins. Otherwise two getters serve up to 8 cameras and each further
// group of 8 adds one: 8 cameras give 7 / 8 + 2 = 2, 9 give 8 / 8 + 2 = 3.
std::uint32_t CPlayMonitorFileStoreBasic::ListGetterLimit(int configured, std::uint32_t cameras) {
  if (configured >= 1) return static_cast<std::uint32_t>(configured);
  return (cameras - 1u) / 8u + 2u;
}

IFileListRequeustQueue& CPlayMonitorFileStoreBasic::GetQueue() { return *m_impl; }
CPlayFileDownloaderBasic& CPlayMonitorFileStoreBasic::GetDownloader() { return m_impl->m_downloader; }
CPlayFileMpeg4Parser& CPlayMonitorFileStoreBasic::GetParser() { return m_impl->m_parser; }
std::vector<boost::shared_ptr<CPlayListGetWorker>> CPlayMonitorFileStoreBasic::GetListGetWorkers() const {
  return m_impl->Workers();
}
