// The list getter of continuous recording: turns one hour of a camera's record files into
// play items. The hour list comes from the camera record information (the hour before the
// selected one, the selected hour, the hour after); its trigger-event entries come back as
// trigger-event records in list order, its record files as items in ascending begin order.
// A file's codec is probed only at the start of each run of back-to-back files (the run
// inherits it): a known codec gives the first state ready, an unknown one broken. The first
// state applies only while the item still waits for its download worker's check. A selected
// hour whose list was read whole without a record file is an empty hour, not a failed list.
#pragma once

#include "index/RecordFileEntry.h"
#include "model/CPlayListGetWorker.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CCameraRecordInfo;
class CDownloadedRanges;
class CPlayFileItemBasic;
class CPlayFileMpeg4Parser;
class IPlayFileDownload;

class CPlayListGetterBasic : public CPlayListGetWorker::IPlayListGetListener {
 public:
  CPlayListGetterBasic(CDownloadedRanges* ranges, CPlayFileMpeg4Parser* parser, CCameraRecordInfo* info,
                       IPlayFileDownload* downloader);

  // True when items is not empty afterwards. A cancelled getter makes no further items.
  bool GetList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
               std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events) override;
  // The same; a selected hour whose list came back whole with no record file gives its time.
  bool GetHourList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                   std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events,
                   std::int64_t& emptyHourTime) override;
  void Cancel() override { m_cancelled = true; }

 protected:
  // The hour list of the type from the record information; empty for any other type.
  // listedTime receives, for the selected hour, the selected time whose list came back whole
  // (also empty), -1 when no list came or for the other types.
  virtual std::vector<RecordFileEntry> ReadHourList(int listType, std::int64_t& listedTime);
  // The codec of a record file (0 JPEG, 1 MPEG-4, 2 H.264, 3 not known) from the record store.
  virtual int ProbeFormat(const std::wstring& path);
  // The item of one record file; its constructor queues it for download.
  virtual boost::shared_ptr<CPlayFileItemBasic> MakeItem(int camera, const RecordFileEntry& entry);
  CCameraRecordInfo* RecordInfo() const { return m_info; }

 private:
  CDownloadedRanges* const m_ranges;     // not owned
  CPlayFileMpeg4Parser* const m_parser;  // not owned
  CCameraRecordInfo* const m_info;       // not owned
  IPlayFileDownload* const m_downloader;  // not owned
  std::atomic<bool> m_cancelled{false};
};
