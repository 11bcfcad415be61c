// The item of one event file: ready with its frame drawer from the moment it is made, or
// broken with the broken placard when the file cannot be opened or holds no frame. Nothing
// downloads or parses it; it offers no raw bytes. Its span is in the downloaded ranges from its
// creation (ready or broken) until its destruction, unless another item of the same begin time
// owns it (used flag).
#pragma once

#include "model/CPlayRecordFileItem.h"

#include <string>

class CPlayFileItemEvent final : public CPlayRecordFileItem {
 public:
  // Enters the ready state at once: the file is checked here (on the list-get worker).
  CPlayFileItemEvent(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end, std::wstring path);
  ~CPlayFileItemEvent() override;

  // 3 ready (checks the file; broken when it fails), 4 broken, 5 receive error; the other
  // states change only the number.
  void SetState(int state) override;
};
