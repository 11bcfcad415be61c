/*
 * Reads trigger entries and leaves listedTime at -1, which means no hour.
 */
#include "model/CPlayListGetterTriggerEvent.h"

#include "model/HourFileLists.h"

std::vector<RecordFileEntry> CPlayListGetterTriggerEvent::ReadHourList(int listType, std::int64_t& listedTime) {
  listedTime = -1;
  return hourlists::ReadTrigger(RecordInfo(), listType);
}
