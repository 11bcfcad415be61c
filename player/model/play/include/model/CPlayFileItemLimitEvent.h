// The limit placard of event recording: plain black, no picture (a monitor showing it reports
// its picture as not available), no mark in the downloaded ranges. Begin and end are the limit
// time; it never changes.
#pragma once

#include "model/IPlayFileItem.h"

class CPlayFileItemLimitEvent final : public IPlayFileItem {
 public:
  CPlayFileItemLimitEvent(CDownloadedRanges* ranges, int camera, std::int64_t time)
      : IPlayFileItem(ranges, camera, time, time) {}

  // Leaves the back buffer without a bitmap; false.
  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  // Black over the monitor's client rectangle, painted off-screen and copied.
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return false; }
  bool IsPlaceholder() override { return true; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  TimeSpan64 GetTimeRange() override { return {m_begin, m_end}; }
  void Lock() override {}
  void Unlock() override {}
};
