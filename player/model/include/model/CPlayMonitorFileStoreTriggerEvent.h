// The monitor file store of trigger-event recording: the continuous store (downloader, MPEG-4
// parser, speed switch, its worker-enabling rule and limit placards) with the trigger-event
// list getter, which also brings the trigger-event records, and the wider trimming window
// that trigger events need (two loaded hours back, 26 hours forward).
#pragma once

#include "model/IPlayMonitorFileStore.h"

#include <memory>
#include <vector>

class CPlayFileDownloaderBasic;
class CPlayFileMpeg4Parser;
class CPlayListGetWorker;
class IFileListRequeustQueue;

class CPlayMonitorFileStoreTriggerEvent final : public IPlayMonitorFileStore {
 public:
  CPlayMonitorFileStoreTriggerEvent();
  // Stops the thread, the list-get workers and the downloader before the cameras go.
  ~CPlayMonitorFileStoreTriggerEvent() override;

  bool Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed, CDownloadedRanges* ranges,
            void* playerWindow, CCameraRecordInfo* info) override;
  void SetCameras(std::set<int> cameras) override;
  boost::shared_ptr<CPlayMonitorFileStoreCamera>& GetCameraStore(boost::shared_ptr<CPlayMonitorFileStoreCamera>& out,
                                                                 int camera) override;
  bool Update() override;
  void Tick() override;

  // What the store runs, for the headless program and the tests.
  IFileListRequeustQueue& GetQueue();
  CPlayFileDownloaderBasic& GetDownloader();
  CPlayFileMpeg4Parser& GetParser();
  std::vector<boost::shared_ptr<CPlayListGetWorker>> GetListGetWorkers() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};
