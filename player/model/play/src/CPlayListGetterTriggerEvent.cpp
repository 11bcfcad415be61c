/*
 * Reads one hour's trigger recordings through hourlists::ReadTrigger for the given list type.
 */
#include "model/CPlayListGetterTriggerEvent.h"

#include "model/HourFileLists.h"

std::vector<RecordFileEntry> CPlayListGetterTriggerEvent::ReadHourList(int listType) {
  return hourlists::ReadTrigger(RecordInfo(), listType);
}
