// The placard at the edge of a camera's continuous recording, before its first record file
// (after 0) or after its last one (after 1): begin and end are the limit time, and making it
// sets the camera's mark of that kind in the downloaded ranges.
#pragma once

#include "model/IPlayFileItem.h"

#include <string>

class CPlayFileItemLimitBasic final : public IPlayFileItem {
 public:
  CPlayFileItemLimitBasic(CDownloadedRanges* ranges, int camera, std::int64_t time, unsigned char after);

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return true; }
  bool IsPlaceholder() override { return true; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  TimeSpan64 GetTimeRange() override { return {m_begin, m_end}; }
  void Lock() override {}
  void Unlock() override {}

  unsigned char IsAfter() const { return m_after; }

 private:
  const unsigned char m_after;
  const std::wstring m_text;
};
