/*
 * Lists the record files of an hour as event items, ordered by begin time. Entries become items
 * without any codec probing.
 */
#include "model/CPlayListGetterEvent.h"

#include "model/CPlayFileItemEvent.h"
#include "model/HourFileLists.h"

#include <algorithm>

std::vector<RecordFileEntry> CPlayListGetterEvent::ReadHourList(int listType) {
  return hourlists::Read(m_info, listType);
}

bool CPlayListGetterEvent::GetList(int camera, int listType, std::vector<boost::shared_ptr<IPlayFileItem>>& items,
                                   std::vector<CPlayMonitorFileStoreCamera::TriggerEvent>&) {
  std::vector<RecordFileEntry> list = ReadHourList(listType);
  std::stable_sort(list.begin(), list.end(),
                   [](const RecordFileEntry& a, const RecordFileEntry& b) { return a.begin < b.begin; });
  for (const RecordFileEntry& entry : list) {
    // Building an item checks its frames, so a cancel is honoured before each one; items already
    // made stay in the list.
    if (m_cancelled) break;
    items.push_back(boost::shared_ptr<IPlayFileItem>(
        new CPlayFileItemEvent(m_ranges, camera, entry.begin, entry.end, entry.path)));
  }
  return !items.empty();
}
