/*
 * Keeps one store per served camera and has the previous, selected and next hour around the
 * selected time filled in. SetCameras decides which stores exist; Update looks at what each store
 * has loaded, queues at most one list request per camera and wakes the list workers. Tick trims
 * the stores around the selected hour. The queue, the pending marks and the camera map share one
 * lock. Open has to come before SetCameras, which enables the workers that Open created.
 */
#include "model/CPlayMonitorFileStoreBasic.h"

#include "PlayerWindows/PlayerSpeed.h"
#include "index/CCameraRecordInfo.h"
#include "model/CPlayFileDownloaderBasic.h"
#include "model/CPlayFileItemLimitBasic.h"
#include "model/CPlayFileMpeg4Parser.h"
#include "model/CPlayListGetWorker.h"
#include "model/CPlayListGetterBasic.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IFileListRequeustQueue.h"
#include "model/PlayCalendar.h"
#include "model/PlayClientSettings.h"

#include <deque>
#include <map>
#include <mutex>

namespace {

constexpr int kPeriodSeconds = 5;
constexpr double kIFrameOnlySpeed = 20.0;

}  // namespace

class CPlayMonitorFileStoreBasic::Impl final : public IFileListRequeustQueue,
                                              public CPlayerSpeed::IPlayerSpeedListener,
                                              public CPlayMonitorFileStoreCamera::IFileItemCreator {
 public:
  using Cameras = std::map<int, boost::shared_ptr<CPlayMonitorFileStoreCamera>>;

  explicit Impl(CPlayMonitorFileStoreBasic* owner) : m_owner(owner) {}

  // The order matters: speed callbacks end first, then the store's thread and the list workers, so
  // that none of them runs into the stores being taken down.
  ~Impl() override {
    if (m_speed != nullptr) m_speed->RemoveListener(this);
    m_owner->Stop();
    m_workers.clear();  // each cancels its getter and stops its thread
    m_downloader.Clear();
    // Locals, so that the swapped-out stores are destroyed after the queue lock is released but
    // while the parser and the downloader still exist: item destructors call both.
    Cameras cameras;
    std::deque<Request> requests;
    {
      std::lock_guard<std::recursive_mutex> hold(m_queueLock);
      cameras.swap(m_cameras);
      requests.swap(m_requests);
      m_pending.clear();
    }
    // The camera stores and their items go here, before the parser and the downloader.
  }

  bool Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed, CDownloadedRanges* ranges, void* window,
            CCameraRecordInfo* info) {
    m_clock = clock;
    m_status = status;
    m_speed = speed;
    m_ranges = ranges;
    m_window = window;
    m_info = info;
    if (m_speed != nullptr) {
      m_speed->AddListener(this);
      m_lastSpeed = m_speed->GetSpeed();
    }
    m_parser.Start(clock, status);
    // Sets the mode for the speed found at opening. OnSpeedChanged reports only crossings of the
    // threshold, so a player already running fast would otherwise stay in the wrong mode.
    m_parser.SetIFrameOnly(m_lastSpeed >= kIFrameOnlySpeed);
    const boost::shared_ptr<CPlayListGetWorker> worker(new CPlayListGetWorker);
    if (worker->Start(this)) {
      worker->SetListener(boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener>(
          new CPlayListGetterBasic(m_ranges, &m_parser, m_info, &m_downloader)));
      m_workers.push_back(worker);
    }
    const bool result = m_downloader.Initialize(clock, status, window);
    // SetCameras hands this to ListGetterLimit; a value below 1 means that the limit is worked out
    // from the number of cameras.
    m_listGetterCount = playsettings::ReadPlayInt(L"filelistgettercount");
    return result;
  }

  void SetCameras(const std::set<int>& cameras) {
    Cameras old;
    {
      std::lock_guard<std::recursive_mutex> hold(m_queueLock);
      // Stores of cameras that stay are taken over unchanged, so what they have loaded survives.
      // With 1 and 2 served and 2 and 3 asked for, 2 keeps its store, 3 gets a new one and 1 is
      // left in old.
      old.swap(m_cameras);
      for (int camera : cameras) {
        const auto kept = old.find(camera);
        if (kept != old.end()) {
          m_cameras[camera] = kept->second;
          continue;
        }
        boost::shared_ptr<CPlayMonitorFileStoreCamera> store(
            new CPlayMonitorFileStoreCamera(camera, this, m_status, m_ranges, 1, this));
        store->InitPlaceholders();
        m_cameras[camera] = store;
      }
    }
    // Done outside the queue lock, because destroying an item can wait in the downloader's Cancel
    // until the worker has finished with it.
    old.clear();  // stores of cameras no longer served go with their last reference
    const std::uint32_t limit = ListGetterLimit(m_listGetterCount, static_cast<std::uint32_t>(cameras.size()));
    for (std::size_t i = 0; i < m_workers.size(); ++i) m_workers[i]->SetEnabled(i < limit);
    m_downloader.SetCameraCount(static_cast<int>(cameras.size()));
  }

  boost::shared_ptr<CPlayMonitorFileStoreCamera>& GetCameraStore(boost::shared_ptr<CPlayMonitorFileStoreCamera>& out,
                                                                 int camera) {
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    const auto at = m_cameras.find(camera);
    out = at != m_cameras.end() ? at->second : boost::shared_ptr<CPlayMonitorFileStoreCamera>();
    return out;
  }

  bool Update() {
    // Read before the queue lock: the record information's lock is never taken inside it.
    const std::int64_t t = m_info != nullptr ? m_info->GetSelectedTime() : 0;
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    for (const auto& [camera, store] : m_cameras) {
      // A camera with a request under way is passed over until RemoveRequest lifts its mark, so
      // its hours are fetched one at a time.
      if (m_pending[camera]) continue;
      // Bits 1, 2 and 4 stand for the previous, selected and next hour. A state of 5 lacks only
      // bit 2, so the selected hour is queued; 7 queues nothing.
      const int loaded = store->GetLoadedState(t);
      if ((loaded & 1) == 0) {
        Queue(camera, kHourBefore);
      } else if ((loaded & 2) == 0) {
        Queue(camera, kSelectedHour);
      } else if ((loaded & 4) == 0) {
        Queue(camera, kHourAfter);
      }
    }
    return true;
  }

  void Tick() {
    const std::int64_t t = m_info != nullptr ? m_info->GetSelectedTime() : 0;
    const std::int64_t hour = playcalendar::LocalHourStart(t);
    Cameras cameras;
    {
      std::lock_guard<std::recursive_mutex> hold(m_queueLock);
      // Copies the map so that trimming runs without the queue lock; the shared pointers keep the
      // stores alive even if SetCameras drops them meanwhile.
      cameras = m_cameras;
    }
    for (const auto& [camera, store] : cameras) store->TrimAround(hour);
  }

  // IFileListRequeustQueue
  void Wake() override { m_owner->Wake(); }
  // Hands out the oldest request first. The camera's pending mark stays set, so Update does not
  // queue the same hour again while a worker is still reading it.
  bool PopRequest(Request& out) override {
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    if (m_requests.empty()) return false;
    out = m_requests.front();
    m_requests.pop_front();
    return true;
  }
  void RemoveRequest(const Request& request) override {
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    // The camera number is enough as a key, because Update queues no second request for a camera
    // whose mark is set.
    m_pending.erase(request.camera);
  }
  void OnRequestFailed(int) override {}

  // CPlayerSpeed::IPlayerSpeedListener
  void OnSpeedChanged() override {
    const double speed = m_speed->GetSpeed();
    std::lock_guard<std::mutex> hold(m_speedLock);
    // Only a crossing of the threshold reaches the parser: 8 to 32 switches I-frame mode on, 32 to
    // 64 changes nothing and 32 to 8 switches it off. Exactly 20 counts as fast.
    if (m_lastSpeed >= kIFrameOnlySpeed && speed < kIFrameOnlySpeed) m_parser.SetIFrameOnly(false);
    if (m_lastSpeed < kIFrameOnlySpeed && speed >= kIFrameOnlySpeed) m_parser.SetIFrameOnly(true);
    m_lastSpeed = speed;
  }

  // CPlayMonitorFileStoreCamera::IFileItemCreator
  boost::shared_ptr<CPlayFileItemLimitBasic> CreateLimitBefore(int camera, std::int64_t time) override {
    return boost::shared_ptr<CPlayFileItemLimitBasic>(new CPlayFileItemLimitBasic(m_ranges, camera, time, 0));
  }
  boost::shared_ptr<CPlayFileItemLimitBasic> CreateLimitAfter(int camera, std::int64_t time) override {
    return boost::shared_ptr<CPlayFileItemLimitBasic>(new CPlayFileItemLimitBasic(m_ranges, camera, time, 1));
  }

  std::vector<boost::shared_ptr<CPlayListGetWorker>> Workers() const { return m_workers; }

  CPlayMonitorFileStoreBasic* const m_owner;
  // Destroyed after everything below that holds items (declared first).
  CPlayFileDownloaderBasic m_downloader;
  CPlayFileMpeg4Parser m_parser;

 private:
  // Under the queue lock, which the caller holds.
  void Queue(int camera, int type) {
    const auto at = m_cameras.find(camera);
    if (at == m_cameras.end()) return;
    m_requests.push_back({camera, at->second, type});
    m_pending[camera] = true;
    for (const auto& worker : m_workers) worker->Wake();
  }

  std::mutex m_speedLock;
  double m_lastSpeed = 1.0;
  int m_listGetterCount = 0;
  std::vector<boost::shared_ptr<CPlayListGetWorker>> m_workers;
  std::recursive_mutex m_queueLock;  // requests, pending and the camera map
  std::deque<Request> m_requests;
  std::map<int, bool> m_pending;
  CPlayTime* m_clock = nullptr;       // not owned
  CPlayerSpeed* m_speed = nullptr;    // not owned
  CPlayerStatus* m_status = nullptr;  // not owned
  CDownloadedRanges* m_ranges = nullptr;  // not owned
  Cameras m_cameras;
  void* m_window = nullptr;
  CCameraRecordInfo* m_info = nullptr;  // not owned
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

std::uint32_t CPlayMonitorFileStoreBasic::ListGetterLimit(int configured, std::uint32_t cameras) {
  if (configured >= 1) return static_cast<std::uint32_t>(configured);
  // Starts at two getters and adds one for each further eight cameras: 1 to 8 cameras give 2, 9 to
  // 16 give 3.
  return (cameras - 1u) / 8u + 2u;
}

IFileListRequeustQueue& CPlayMonitorFileStoreBasic::GetQueue() { return *m_impl; }
CPlayFileDownloaderBasic& CPlayMonitorFileStoreBasic::GetDownloader() { return m_impl->m_downloader; }
CPlayFileMpeg4Parser& CPlayMonitorFileStoreBasic::GetParser() { return m_impl->m_parser; }
// Hands out a copy of the list whose pointers share ownership. The implementation stops the worker
// threads by dropping the last references, so such copies must not outlive the store.
std::vector<boost::shared_ptr<CPlayListGetWorker>> CPlayMonitorFileStoreBasic::GetListGetWorkers() const {
  return m_impl->Workers();
}
