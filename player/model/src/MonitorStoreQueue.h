// What the monitor stores of every record kind share: the camera map, the request queue with
// one pending list request per camera, the list-get worker with the kind's getter, and the
// store thread's run (trim every camera around the selected hour, then queue the first hour
// each camera still lacks). The kinds add their item machinery, their limit placards and
// their trimming window.
#pragma once

#include "model/CPlayListGetWorker.h"
#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IFileListRequeustQueue.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class CCameraRecordInfo;
class CDownloadedRanges;
class CPlayTime;
class CPlayerStatus;
class IPlayMonitorFileStore;

class CMonitorStoreQueue : public IFileListRequeustQueue, public CPlayMonitorFileStoreCamera::IFileItemCreator {
 public:
  using Cameras = std::map<int, boost::shared_ptr<CPlayMonitorFileStoreCamera>>;

  explicit CMonitorStoreQueue(IPlayMonitorFileStore* owner) : m_owner(owner) {}
  // Stops the workers and lets the cameras go, when the kind did not already.
  ~CMonitorStoreQueue() override;
  CMonitorStoreQueue(const CMonitorStoreQueue&) = delete;
  CMonitorStoreQueue& operator=(const CMonitorStoreQueue&) = delete;

  boost::shared_ptr<CPlayMonitorFileStoreCamera>& GetCameraStore(boost::shared_ptr<CPlayMonitorFileStoreCamera>& out,
                                                                 int camera);
  bool Update();
  void Tick();

  // IFileListRequeustQueue
  void Wake() override;
  bool PopRequest(Request& out) override;
  void RemoveRequest(const Request& request) override;
  void OnRequestFailed(int) override {}

  std::vector<boost::shared_ptr<CPlayListGetWorker>> Workers() const { return m_workers; }

 protected:
  // The arguments of the store's Open that the queue and its camera stores use.
  void Keep(CPlayTime* clock, CPlayerStatus* status, CDownloadedRanges* ranges, void* window, CCameraRecordInfo* info);
  // Starts the one list-get worker with the getter as its listener (no worker when its thread
  // cannot be had).
  void StartListGetter(boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener> getter);
  // "filelistgettercount" of the client settings (0 when missing).
  void ReadListGetterCount();
  int ListGetterCount() const { return m_listGetterCount; }
  // Rebuilds the camera map (a camera that stays keeps its store) and enables the first limit
  // list-get workers.
  void SetCameraMap(const std::set<int>& cameras, std::uint32_t limit);
  // The trimming window of the kind, for one camera store.
  virtual void TrimCamera(CPlayMonitorFileStoreCamera& store, std::int64_t hourStart) = 0;
  // Stops the store's thread and the list-get workers (each cancels its getter first).
  void StopWorkers();
  // Releases the camera stores and the queued requests outside the queue lock.
  void ReleaseCameras();

  IPlayMonitorFileStore* const m_owner;
  CPlayTime* m_clock = nullptr;           // not owned
  CPlayerStatus* m_status = nullptr;      // not owned
  CDownloadedRanges* m_ranges = nullptr;  // not owned
  void* m_window = nullptr;
  CCameraRecordInfo* m_info = nullptr;    // not owned

 private:
  // Under the queue lock, which the caller holds.
  void Queue(int camera, int type);

  int m_listGetterCount = 0;
  std::vector<boost::shared_ptr<CPlayListGetWorker>> m_workers;
  std::recursive_mutex m_queueLock;  // requests, pending and the camera map
  std::deque<Request> m_requests;
  std::map<int, bool> m_pending;
  Cameras m_cameras;
};
