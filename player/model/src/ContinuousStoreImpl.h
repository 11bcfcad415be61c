// The implementation shared by the monitor stores whose record files are downloaded and parsed
// (continuous and trigger-event recording): the queue of every kind plus the record-file
// downloader, the MPEG-4 parser and the play-speed switch of the parser to I-frames only at
// speed 20. The kinds give the list getter and the trimming window.
#pragma once

#include "MonitorStoreQueue.h"
#include "clock/PlayerSpeed.h"
#include "model/CPlayFileDownloaderBasic.h"
#include "model/CPlayFileMpeg4Parser.h"

#include <mutex>

class CContinuousStoreImpl : public CMonitorStoreQueue, public CPlayerSpeed::IPlayerSpeedListener {
 public:
  explicit CContinuousStoreImpl(IPlayMonitorFileStore* owner) : CMonitorStoreQueue(owner) {}
  // Close() when the kind did not already.
  ~CContinuousStoreImpl() override;

  // Leaves the speed holder, stops the thread, the list-get workers and the downloader, and
  // lets the cameras and their items go before the parser and the downloader. Each kind calls
  // it in its own destructor: the workers and the speed holder call virtuals of the store, so
  // they end before any part of it is destroyed. A second call does nothing.
  void Close();

  bool Open(CPlayTime* clock, CPlayerStatus* status, CPlayerSpeed* speed, CDownloadedRanges* ranges, void* window,
            CCameraRecordInfo* info);
  void SetCameras(const std::set<int>& cameras);

  // CPlayerSpeed::IPlayerSpeedListener
  void OnSpeedChanged() override;

  // CPlayMonitorFileStoreCamera::IFileItemCreator: the limit placards of continuous recording.
  boost::shared_ptr<IPlayFileItem> CreateLimitBefore(int camera, std::int64_t time) override;
  boost::shared_ptr<IPlayFileItem> CreateLimitAfter(int camera, std::int64_t time) override;

  // Destroyed after everything that holds items.
  CPlayFileDownloaderBasic m_downloader;
  CPlayFileMpeg4Parser m_parser;

 protected:
  // The getter of the kind, over the store's downloader and parser.
  virtual boost::shared_ptr<CPlayListGetWorker::IPlayListGetListener> MakeGetter() = 0;

 private:
  CPlayerSpeed* m_speed = nullptr;  // not owned
  std::mutex m_speedLock;
  double m_lastSpeed = 1.0;
};
