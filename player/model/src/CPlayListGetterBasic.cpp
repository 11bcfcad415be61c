/*
 * Turns the record entries of an hour into play items and trigger events. GetHourList reads the
 * entries, sends those without a path to the events and sorts the rest by begin time, then makes
 * an item for each file and gives it a first state according to its codec. Cancelling stops the
 * walk between two files and keeps the items made so far.
 */
#include "model/CPlayListGetterBasic.h"

#include "model/CPlayFileItemBasic.h"
#include "model/CPlayFileItemFormat.h"
#include "model/HourFileLists.h"
#include "model/IFileListRequeustQueue.h"
#include "model/PlayCalendar.h"
#include "platform/clock.h"

#include <algorithm>
#include <ctime>

namespace {

// A trigger-event time as local calendar fields; an unconvertible time leaves them zero.
SYSTEMTIME EventField(std::int64_t t, int milliseconds) {
  try {
    return playcalendar::LocalSystemTime(t, milliseconds);
  } catch (...) {
    SYSTEMTIME none;
    none.wMilliseconds = static_cast<std::uint16_t>(milliseconds);
    return none;
  }
}

// 2000-01-01 01:01:01 local time: no record file starts there, so a list's first file is
// always probed.
std::int64_t NoPreviousEnd() {
  std::tm fields = platform::LocalFields(2000, 1, 1, 1, 1, 1);
  return platform::MakeTime64(&fields);
}

}  // namespace

CPlayListGetterBasic::CPlayListGetterBasic(CDownloadedRanges* ranges, CPlayFileMpeg4Parser* parser,
                                           CCameraRecordInfo* info, IPlayFileDownload* downloader)
    : m_ranges(ranges), m_parser(parser), m_info(info), m_downloader(downloader) {}

std::vector<RecordFileEntry> CPlayListGetterBasic::ReadHourList(int listType, std::int64_t& listedTime) {
  return hourlists::Read(m_info, listType, &listedTime);
}

int CPlayListGetterBasic::ProbeFormat(const std::wstring& path) { return CPlayFileItemFormat(path).GetFormat(); }

boost::shared_ptr<CPlayFileItemBasic> CPlayListGetterBasic::MakeItem(int camera, const RecordFileEntry& entry) {
  return boost::shared_ptr<CPlayFileItemBasic>(
      new CPlayFileItemBasic(m_ranges, camera, entry.begin, entry.end, entry.path, m_parser, m_downloader));
}

bool CPlayListGetterBasic::GetList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                                   std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events) {
  // The empty-hour answer is dropped here; callers that need it use GetHourList.
  std::int64_t emptyHourTime = -1;
  return GetHourList(camera, listType, items, events, emptyHourTime);
}

bool CPlayListGetterBasic::GetHourList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                                       std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>& events,
                                       std::int64_t& emptyHourTime) {
  // -1 stands for no empty hour, and the list worker acts only on values from 0 up.
  emptyHourTime = -1;
  std::int64_t listedTime = -1;
  const std::vector<RecordFileEntry> list = ReadHourList(listType, listedTime);
  std::vector<RecordFileEntry> files;
  for (const RecordFileEntry& entry : list) {
    // An entry without a path has no file to play; its three times share one millisecond value.
    if (!entry.path.empty()) {
      files.push_back(entry);
      continue;
    }
    events.push_back({EventField(entry.begin, entry.eventMilliseconds), EventField(entry.end, entry.eventMilliseconds),
                      EventField(entry.eventTime, entry.eventMilliseconds)});
  }
  // The probing below compares neighbours, so the files have to be in time order; stable_sort
  // keeps the given order for equal begins.
  std::stable_sort(files.begin(), files.end(),
                   [](const RecordFileEntry& a, const RecordFileEntry& b) { return a.begin < b.begin; });

  std::int64_t previousEnd = NoPreviousEnd();
  int format = CPlayFileItemFormat::kUnknown;
  for (const RecordFileEntry& entry : files) {
    if (m_cancelled) break;
    // Probing opens the file, so a file that begins where the last one ended takes over its
    // format. With files 0-60, 60-120 and 180-240, the first and the third are probed.
    if (entry.begin != previousEnd) format = ProbeFormat(entry.path);
    const boost::shared_ptr<CPlayFileItemBasic> item = MakeItem(camera, entry);
    const bool known = format >= CPlayFileItemFormat::kJpeg && format <= CPlayFileItemFormat::kH264;
    // Without one of the three known codecs the item starts out broken.
    item->SetFirstState(known ? IPlayFileItem::kReady : IPlayFileItem::kBroken);
    items.push_back(item);
    previousEnd = entry.end;
  }
  // Read whole and no record file in it: the hour is empty (a cancelled walk tells nothing).
  if (files.empty() && listedTime >= 0 && listType == IFileListRequeustQueue::kSelectedHour && !m_cancelled)
    emptyHourTime = listedTime;
  return !items.empty();
}
