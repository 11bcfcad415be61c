// The list getter of trigger-event recording: the basic getter over the trigger-event hour
// lists, which widen the plain hour lists by the hours that the selected trigger event reaches.
// Entries without a path are trigger events and become records {begin, end, event time} in the
// entry's milliseconds; the record files become basic items.
#pragma once

#include "model/CPlayListGetterBasic.h"

class CPlayListGetterTriggerEvent : public CPlayListGetterBasic {
 public:
  using CPlayListGetterBasic::CPlayListGetterBasic;

 protected:
  // No hour of the widened lists counts as listed empty (listedTime stays -1).
  std::vector<RecordFileEntry> ReadHourList(int listType, std::int64_t& listedTime) override;
};
