/*
 * Maps the hour kind of a list request to the matching list call of the camera record info, in one
 * function for ordinary files and in another for trigger files. A null info or an unknown kind
 * gives an empty list.
 */
#include "model/HourFileLists.h"

#include "index/CCameraRecordInfo.h"
#include "model/IFileListRequeustQueue.h"

namespace hourlists {

std::vector<RecordFileEntry> Read(CCameraRecordInfo* info, int listType, std::int64_t* listedTime) {
  // Set before any return, so -1 remains for the hours before and after, which never write a time.
  if (listedTime != nullptr) *listedTime = -1;
  if (info == nullptr) return {};
  switch (listType) {
    case IFileListRequeustQueue::kHourBefore:
      return info->GetPrevHourFileList();
    case IFileListRequeustQueue::kSelectedHour:
      // The argument type selects the overload, and the pointer one is called only with a real
      // pointer.
      return listedTime != nullptr ? info->GetSelectedHourFileList(listedTime) : info->GetSelectedHourFileList(false);
    case IFileListRequeustQueue::kHourAfter:
      return info->GetNextHourFileList();
    default:
      return {};
  }
}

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
