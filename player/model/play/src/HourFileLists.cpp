/*
 * Maps a request's list type to one of the record information's hour lists: previous, selected or
 * next hour. A null info or an unknown list type gives an empty list.
 */
#include "model/HourFileLists.h"

#include "index/CCameraRecordInfo.h"
#include "model/IFileListRequeustQueue.h"

namespace hourlists {

std::vector<RecordFileEntry> Read(CCameraRecordInfo* info, int listType) {
  if (info == nullptr) return {};
  switch (listType) {
    case IFileListRequeustQueue::kHourBefore:
      return info->GetPrevHourFileList();
    case IFileListRequeustQueue::kSelectedHour:
      return info->GetSelectedHourFileList(false);
    case IFileListRequeustQueue::kHourAfter:
      return info->GetNextHourFileList();
    default:
      return {};
  }
}

// Makes the same choice as Read but from the trigger lists, so a new list type needs a case in
// both.
std::vector<RecordFileEntry> ReadTrigger(CCameraRecordInfo* info, int listType) {
  if (info == nullptr) return {};
  switch (listType) {
    case IFileListRequeustQueue::kHourBefore:
      return info->GetPrevTriggerHourFileList();
    case IFileListRequeustQueue::kSelectedHour:
      return info->GetSelectedTriggerHourFileList(false);
    case IFileListRequeustQueue::kHourAfter:
      return info->GetNextTriggerHourFileList();
    default:
      return {};
  }
}

}  // namespace hourlists
