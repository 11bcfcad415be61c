/*
 * Keeps one store per camera and turns the hours a store still lacks into list requests for the
 * worker threads. Update queues at most one request per camera and wakes the workers; PopRequest
 * hands a request out, and RemoveRequest clears the camera's mark so that a later Update can ask
 * again. One recursive lock guards the requests, the marks and the camera map, while trimming runs
 * outside it on a copy of the map.
 */
#include "MonitorStoreQueue.h"

#include "index/CCameraRecordInfo.h"
#include "model/IPlayMonitorFileStore.h"
#include "model/PlayCalendar.h"
#include "model/PlayClientSettings.h"

CMonitorStoreQueue::~CMonitorStoreQueue() {
  // This calls Stop on m_owner, so the owner must still be alive here. The threads end before the
  // stores they work on are released.
  StopWorkers();
  ReleaseCameras();
}

void CMonitorStoreQueue::Keep(CPlayTime* clock, CPlayerStatus* status, CDownloadedRanges* ranges, void* window,
                              CCameraRecordInfo* info) {
  m_clock = clock;
  m_status = status;
  m_ranges = ranges;
  m_window = window;
  m_info = info;
}

void CMonitorStoreQueue::StartListGetter(boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener> getter) {
  const boost::shared_ptr<CPlayListGetWorker> worker(new CPlayListGetWorker);
  if (!worker->Start(this)) return;
  worker->SetListener(std::move(getter));
  m_workers.push_back(worker);
}

void CMonitorStoreQueue::ReadListGetterCount() { m_listGetterCount = playsettings::ReadPlayInt(L"filelistgettercount"); }

void CMonitorStoreQueue::SetCameraMap(const std::set<int>& cameras, std::uint32_t limit) {
  Cameras old;
  {
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    // The swap empties the live map, so only cameras of the new set come back. With 1 and 2 served
    // and 2 and 3 asked for, 2 keeps its store, 3 gets a new one and 1 stays behind in old.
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
  old.clear();  // stores of cameras no longer served go with their last reference
  // A limit of 0 disables every worker, and one above their number enables them all.
  for (std::size_t i = 0; i < m_workers.size(); ++i) m_workers[i]->SetEnabled(i < limit);
}

boost::shared_ptr<CPlayMonitorFileStoreCamera>& CMonitorStoreQueue::GetCameraStore(
    boost::shared_ptr<CPlayMonitorFileStoreCamera>& out, int camera) {
  std::lock_guard<std::recursive_mutex> hold(m_queueLock);
  const auto at = m_cameras.find(camera);
  // An unknown camera empties out, so no store from an earlier call stays in it.
  out = at != m_cameras.end() ? at->second : boost::shared_ptr<CPlayMonitorFileStoreCamera>();
  return out;
}

bool CMonitorStoreQueue::Update() {
  // Read before the queue lock: the record information's lock is never taken inside it.
  const std::int64_t t = m_info != nullptr ? m_info->GetSelectedTime() : 0;
  std::lock_guard<std::recursive_mutex> hold(m_queueLock);
  for (const auto& [camera, store] : m_cameras) {
    // The mark stays set after PopRequest, until RemoveRequest, so a list still being fetched is
    // not asked for twice.
    if (m_pending[camera]) continue;
    const int loaded = store->GetLoadedState(t);
    // Bits 1, 2 and 4 tell that the hour before, the selected hour and the hour after are loaded;
    // the lowest clear bit decides. State 5 queues the selected hour, and 7 queues nothing.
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

void CMonitorStoreQueue::Tick() {
  const std::int64_t t = m_info != nullptr ? m_info->GetSelectedTime() : 0;
  const std::int64_t hour = playcalendar::LocalHourStart(t);
  Cameras cameras;
  {
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    // The copy shares ownership of the stores, so one that SetCameraMap drops meanwhile lives
    // until its trim is done.
    cameras = m_cameras;
  }
  for (const auto& [camera, store] : cameras) TrimCamera(*store, hour);
}

void CMonitorStoreQueue::Wake() { m_owner->Wake(); }

bool CMonitorStoreQueue::PopRequest(Request& out) {
  std::lock_guard<std::recursive_mutex> hold(m_queueLock);
  if (m_requests.empty()) return false;
  out = m_requests.front();
  m_requests.pop_front();
  return true;
}

void CMonitorStoreQueue::RemoveRequest(const Request& request) {
  std::lock_guard<std::recursive_mutex> hold(m_queueLock);
  m_pending.erase(request.camera);
}

void CMonitorStoreQueue::Queue(int camera, int type) {
  const auto at = m_cameras.find(camera);
  if (at == m_cameras.end()) return;
  m_requests.push_back({camera, at->second, type});
  m_pending[camera] = true;
  for (const auto& worker : m_workers) worker->Wake();
}

void CMonitorStoreQueue::StopWorkers() {
  // The store thread stops first because its Update wakes the workers through m_workers, which is
  // cleared next.
  m_owner->Stop();
  m_workers.clear();  // each cancels its getter and stops its thread
}

void CMonitorStoreQueue::ReleaseCameras() {
  Cameras cameras;
  std::deque<Request> requests;
  {
    std::lock_guard<std::recursive_mutex> hold(m_queueLock);
    cameras.swap(m_cameras);
    requests.swap(m_requests);
    m_pending.clear();
  }
  // The camera stores and their items go here, outside the queue lock.
}
