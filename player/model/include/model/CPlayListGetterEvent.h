// The list getter of event recording: every entry of the requested hour list becomes an event
// item, in ascending begin order, whatever its path or record format (an entry without a
// readable file gives a broken item). No trigger events are made.
#pragma once

#include "index/RecordFileEntry.h"
#include "model/CPlayListGetWorker.h"

#include <atomic>
#include <vector>

class CCameraRecordInfo;
class CDownloadedRanges;

class CPlayListGetterEvent : public CPlayListGetWorker::IPlayListGetListener {
 public:
  CPlayListGetterEvent(CDownloadedRanges* ranges, CCameraRecordInfo* info) : m_ranges(ranges), m_info(info) {}

  // True when items is not empty afterwards (counting what the caller put there). A
  // cancelled getter makes no further items; events is never touched.
  bool GetList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
               std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events) override;
  void Cancel() override { m_cancelled = true; }

 protected:
  // The hour list of the type from the record information; empty for any other type.
  virtual std::vector<RecordFileEntry> ReadHourList(int listType);

 private:
  CDownloadedRanges* const m_ranges;  // not owned
  CCameraRecordInfo* const m_info;    // not owned
  std::atomic<bool> m_cancelled{false};
};
