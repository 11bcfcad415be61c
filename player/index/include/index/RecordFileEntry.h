// One entry of a camera's record-file list: a record file, or a trigger event (which has no
// path). Lists of entries are kept in time order and passed by value.
#pragma once

#include <cstdint>
#include <string>

struct RecordFileEntry {
  std::int64_t begin = 0;          // first instant covered, seconds since 1970
  std::int64_t end = 0;            // the instant after the last one covered
  std::int64_t eventTime = 0;      // time from the record-file name, or the trigger event's time
  std::int32_t eventMilliseconds = 0;  // milliseconds of eventTime (0 for record files)
  std::wstring path;               // the record file; empty for a trigger event

  bool operator==(const RecordFileEntry&) const = default;
};
