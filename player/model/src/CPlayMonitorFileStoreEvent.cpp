/*
 * Forwards the store interface to a private queue object, which gets the file lists through
 * workers and supplies its own list getter, limit placard and trimming. No downloader or parser
 * takes part: the getter works from the ranges and the camera record info alone. Open starts the
 * store's thread first and then the implementation, and SetCameras sets how many list getters may
 * run for the chosen cameras. The destructor goes the other way, ending the thread before the
 * implementation.
 */
#include "model/CPlayMonitorFileStoreEvent.h"

#include "MonitorStoreQueue.h"
#include "model/CPlayFileItemLimitEvent.h"
#include "model/CPlayListGetterEvent.h"

namespace {

constexpr int kPeriodSeconds = 5;

}  // namespace

class CPlayMonitorFileStoreEvent::Impl final : public CMonitorStoreQueue {
 public:
  using CMonitorStoreQueue::CMonitorStoreQueue;

  ~Impl() override {
    // The workers end while this class is still whole, because they call virtuals of the store.
    // Only then can the cameras go, as no worker can ask for one any more.
    StopWorkers();
    ReleaseCameras();
  }

  bool Open(CPlayTime* clock, CPlayerStatus* status, CDownloadedRanges* ranges, void* window, CCameraRecordInfo* info) {
    Keep(clock, status, ranges, window, info);
    StartListGetter(boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener>(new CPlayListGetterEvent(ranges, info)));
    ReadListGetterCount();
    return true;
  }

  void SetCameras(const std::set<int>& cameras) {
    SetCameraMap(cameras, ListGetterLimit(ListGetterCount(), static_cast<std::uint32_t>(cameras.size())));
  }

  // CPlayMonitorFileStoreCamera::IFileItemCreator: before and after are one placard.
  boost::shared_ptr<IPlayFileItem> CreateLimitBefore(int camera, std::int64_t time) override {
    return boost::shared_ptr<IPlayFileItem>(new CPlayFileItemLimitEvent(m_ranges, camera, time));
  }
  boost::shared_ptr<IPlayFileItem> CreateLimitAfter(int camera, std::int64_t time) override {
    return boost::shared_ptr<IPlayFileItem>(new CPlayFileItemLimitEvent(m_ranges, camera, time));
  }

 protected:
  void TrimCamera(CPlayMonitorFileStoreCamera& store, std::int64_t hourStart) override { store.TrimAround(hourStart); }
};

CPlayMonitorFileStoreEvent::CPlayMonitorFileStoreEvent()
    : IPlayMonitorFileStore(kPeriodSeconds), m_impl(std::make_unique<Impl>(this)) {}

CPlayMonitorFileStoreEvent::~CPlayMonitorFileStoreEvent() {
  // The thread runs the implementation's Tick and Update: it ends before the implementation.
  Stop();
  m_impl.reset();
}

bool CPlayMonitorFileStoreEvent::Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed*,
                                      CDownloadedRanges* ranges, void* playerWindow, CCameraRecordInfo* info) {
  // When the start fails the implementation stays unopened: no pointers are kept and no list
  // getter exists.
  if (!Start(true)) return false;
  return m_impl->Open(clock, status, ranges, playerWindow, info);
}

void CPlayMonitorFileStoreEvent::SetCameras(std::set<int> cameras) { m_impl->SetCameras(cameras); }

boost::shared_ptr<CPlayMonitorFileStoreCamera>& CPlayMonitorFileStoreEvent::GetCameraStore(
    boost::shared_ptr<CPlayMonitorFileStoreCamera>& out, int camera) {
  return m_impl->GetCameraStore(out, camera);
}

bool CPlayMonitorFileStoreEvent::Update() { return m_impl->Update(); }
void CPlayMonitorFileStoreEvent::Tick() { m_impl->Tick(); }

// A configured count of 1 or more wins; zero or a negative value means one getter for each camera.
// With 4 cameras, 2 gives 2, while 0 and -1 both give 4. The test comes before the cast, which
// would turn -1 into a huge unsigned limit.
std::uint32_t CPlayMonitorFileStoreEvent::ListGetterLimit(int configured, std::uint32_t cameras) {
  return configured >= 1 ? static_cast<std::uint32_t>(configured) : cameras;
}

// The queue and the item creator are one object seen through two interfaces; both references end
// with the store.
IFileListRequeustQueue& CPlayMonitorFileStoreEvent::GetQueue() { return *m_impl; }
CPlayMonitorFileStoreCamera::IFileItemCreator& CPlayMonitorFileStoreEvent::GetItemCreator() { return *m_impl; }
// The caller gets its own vector of shared pointers, so a worker object lives at least as long as
// the caller holds it.
std::vector<boost::shared_ptr<CPlayListGetWorker>> CPlayMonitorFileStoreEvent::GetListGetWorkers() const {
  return m_impl->Workers();
}
