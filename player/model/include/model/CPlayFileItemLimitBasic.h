// The placard at the edge of a camera's continuous recording, before its first record file
// (after 0) or after its last one (after 1): begin and end are the limit time, and making it
// sets the camera's mark of that kind in the downloaded ranges.
#pragma once

#include "model/PlacardItems.h"

#include <string>

class CPlayFileItemLimitBasic final : public CPlayFileItemSpanPlacard {
 public:
  CPlayFileItemLimitBasic(CDownloadedRanges* ranges, int camera, std::int64_t time, unsigned char after);

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return true; }

  unsigned char IsAfter() const { return m_after; }

 private:
  const unsigned char m_after;
  const std::wstring m_text;
};
