// The limit placard of event recording: plain black, no picture (a monitor showing it reports
// its picture as not available), no mark in the downloaded ranges. Begin and end are the limit
// time; it never changes.
#pragma once

#include "model/PlacardItems.h"

class CPlayFileItemLimitEvent final : public CPlayFileItemSpanPlacard {
 public:
  CPlayFileItemLimitEvent(CDownloadedRanges* ranges, int camera, std::int64_t time)
      : CPlayFileItemSpanPlacard(ranges, camera, time, time) {}

  // Leaves the back buffer without a bitmap; false.
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  // Black over the monitor's client rectangle, painted off-screen and copied.
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return false; }
};
