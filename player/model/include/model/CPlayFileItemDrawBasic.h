// The frame drawer of a checked record file of continuous recording. The check (IsValid) has
// the record store convert MPEG-4 and H.264 files into JPEG frames first, so only JPEG frames
// are ever read; the whole record file is offered as raw bytes, read once and kept.
#pragma once

#include "model/CPlayRecordFrameDrawer.h"

class CPlayFileItemDrawBasic final : public CPlayRecordFrameDrawer {
 public:
  CPlayFileItemDrawBasic(std::wstring path, std::int64_t begin, std::int64_t end)
      : CPlayRecordFrameDrawer(std::move(path), begin, end) {}

  // The whole record file as the record store hands it out, read once and kept (the raw bytes
  // outlive ReleaseResources).
  void GetRawData(void** data, int* size, boost::shared_ptr<const CPlayRawData>* holder) override;
  // Opens, converts to JPEG frames when needed, counts the frames; valid when there is one.
  bool IsValid() override { return CheckFrames(true); }

 private:
  boost::shared_ptr<const CPlayRawData> m_raw;  // under m_lock
};
