// The hour lists the list getters read from the camera record information, by list type (1 the
// hour before the selected hour, 2 the selected hour, 3 the hour after): the plain lists, and
// the trigger-event lists widened by the hours that the selected trigger event reaches. Any
// other type, or no record information, gives an empty list.
#pragma once

#include "index/RecordFileEntry.h"

#include <cstdint>
#include <vector>

class CCameraRecordInfo;

namespace hourlists {

// listedTime (when given) receives, for the selected hour, the selected time whose hour list
// came back whole (also empty); -1 for the other types or when no list came.
std::vector<RecordFileEntry> Read(CCameraRecordInfo* info, int listType, std::int64_t* listedTime = nullptr);
std::vector<RecordFileEntry> ReadTrigger(CCameraRecordInfo* info, int listType);

}  // namespace hourlists
