// The monitor file store of event recording: per selected camera a camera store filled by one
// list-get worker with the event list getter. Event files are read where they lie, so there is
// no downloader, no MPEG-4 parser and no play-speed switch; its limit placards are plain black
// and mark nothing in the downloaded ranges. Ticks every 5 s and on every wake, trimming as the
// continuous store does.
//
// The list-get workers enabled are "filelistgettercount" of the client settings, or, when that
// is missing or below 1, the number of cameras (the single worker runs whenever a camera is
// selected).
#pragma once

#include "model/CPlayMonitorFileStoreCamera.h"
#include "model/IPlayMonitorFileStore.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPlayListGetWorker;
class IFileListRequeustQueue;

class CPlayMonitorFileStoreEvent final : public IPlayMonitorFileStore {
 public:
  CPlayMonitorFileStoreEvent();
  // Stops the thread and the list-get workers before the cameras go.
  ~CPlayMonitorFileStoreEvent() override;

  // The speed is not used. True unless the store's thread cannot be had.
  bool Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed, CDownloadedRanges* ranges,
            void* playerWindow, CCameraRecordInfo* info) override;
  void SetCameras(std::set<int> cameras) override;
  boost::shared_ptr<CPlayMonitorFileStoreCamera>& GetCameraStore(boost::shared_ptr<CPlayMonitorFileStoreCamera>& out,
                                                                 int camera) override;
  bool Update() override;
  void Tick() override;

  // The number of list-get workers to enable for a configured count and a camera count.
  static std::uint32_t ListGetterLimit(int configured, std::uint32_t cameras);

  // What the store runs, for the headless program and the tests.
  IFileListRequeustQueue& GetQueue();
  // The item creator the camera stores are given.
  CPlayMonitorFileStoreCamera::IFileItemCreator& GetItemCreator();
  std::vector<boost::shared_ptr<CPlayListGetWorker>> GetListGetWorkers() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};
