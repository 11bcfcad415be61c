// The frame drawer of an event file: the frames are read as the file stores them (event files
// hold JPEG frames; no conversion is asked), and no raw bytes are offered.
#pragma once

#include "model/CPlayRecordFrameDrawer.h"

class CPlayFileItemDrawEvent final : public CPlayRecordFrameDrawer {
 public:
  // Creates the reader (on the list-get worker, inside the item's constructor); a failed
  // creation leaves every later call failing.
  CPlayFileItemDrawEvent(std::wstring path, std::int64_t begin, std::int64_t end)
      : CPlayRecordFrameDrawer(std::move(path), begin, end) {}

  // Opens, counts the frames as stored, closes; valid when there is one.
  bool IsValid() override { return CheckFrames(false); }
};
