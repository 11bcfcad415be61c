// The monitor file store of a record kind: for each selected camera the camera's item timeline
// and the machinery that fills it, ticked by a worker thread of its own every period seconds
// (0: no timer) and whenever woken. Each run trims every camera's timeline to the hours around
// the selected time and queues a list request for the first hour a camera still lacks.
//
// The thread is suspended from Open until the first Resume (Suspend and Resume are the
// worker's suspend gate); Stop opens the gate before it shuts the thread down. No exception
// leaves a run: a selected time without a local hour skips the run.
#pragma once

#include "platform/worker_thread.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

class CCameraRecordInfo;
class CDownloadedRanges;
class CPlayMonitorFileStoreCamera;
class CPlayTime;
class CPlayerSpeed;
class CPlayerStatus;

class IPlayMonitorFileStore : public ATL::IWorkerThreadClient {
 public:
  explicit IPlayMonitorFileStore(int periodSeconds);
  // Stops the thread (Stop), then releases it.
  ~IPlayMonitorFileStore() override;
  IPlayMonitorFileStore(const IPlayMonitorFileStore&) = delete;
  IPlayMonitorFileStore& operator=(const IPlayMonitorFileStore&) = delete;

  // When started: a 1 ms pause, Tick, Update.
  HRESULT Execute(ATL::DWORD_PTR parameter, ATL::HANDLE object) override;
  HRESULT CloseHandle(ATL::HANDLE object) override;

  // Starts the thread suspended, then the kind's own opening. False when the thread cannot
  // be had or the kind's opening fails.
  virtual bool Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed, CDownloadedRanges* ranges,
                    void* playerWindow, CCameraRecordInfo* info) = 0;
  // Rebuilds the camera map (called while the thread is suspended).
  virtual void SetCameras(std::set<int> cameras) = 0;
  // The camera's store; empty when the camera is not served.
  virtual boost::shared_ptr<CPlayMonitorFileStoreCamera>& GetCameraStore(
      boost::shared_ptr<CPlayMonitorFileStoreCamera>& out, int camera) = 0;
  // Queues the next list request of every camera that has none pending.
  virtual bool Update() = 0;
  // Trims every camera's store to the selected hour.
  virtual void Tick() = 0;

  bool Start(bool suspend);
  void Stop();
  void Suspend();
  void Resume();
  // Signals the wake event when started; any thread.
  void Wake();

  bool IsStarted() const { return m_started; }
  bool IsSuspended() const;

 private:
  ATL::CWorkerThread m_worker;
  const int m_period;
  std::unique_ptr<platform::CEvent> m_wake;
  ATL::HANDLE m_timer = nullptr;  // the worker's
  mutable std::mutex m_gateLock;  // the suspended flag with the gate, and the wake event
  bool m_suspended = true;
  std::atomic<bool> m_started{false};
  bool m_threadStarted = false;
};
