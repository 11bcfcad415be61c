// The monitor file store of continuous recording: per selected camera a camera store, filled
// by one list-get worker with the basic list getter, loaded by the store's downloader and
// passed through its MPEG-4 parser. Ticks every 5 s and on every wake.
//
// The list-get workers enabled are "filelistgettercount" of the client settings, or, when that
// is missing or below 1, (cameras - 1) / 8 + 2 on unsigned 32-bit values. A play speed of 20
// or more puts the parser's workers in I-frame-only mode.
#pragma once

#include "model/IPlayMonitorFileStore.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPlayFileDownloaderBasic;
class CPlayFileMpeg4Parser;
class CPlayListGetWorker;
class IFileListRequeustQueue;

class CPlayMonitorFileStoreBasic final : public IPlayMonitorFileStore {
 public:
  CPlayMonitorFileStoreBasic();
  // Stops the thread, the list-get workers and the downloader before the cameras go.
  ~CPlayMonitorFileStoreBasic() override;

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
  CPlayFileDownloaderBasic& GetDownloader();
  CPlayFileMpeg4Parser& GetParser();
  std::vector<boost::shared_ptr<CPlayListGetWorker>> GetListGetWorkers() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};
