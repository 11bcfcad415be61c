// The placard items, which stand for times where no picture can be shown: a gap without a
// record file inside the loaded hours (no data), the edge of what can be played (limit), the
// empty answer while nothing is known (null), and a failed network read. They never change
// after construction, take no lock and never change state.
#pragma once

#include "model/IPlayFileItem.h"

#include <string>

// UI texts of the placards.
inline constexpr int kNoDataText = 106076;
inline constexpr int kNetworkErrorText = 105287;

// The common slots of the four placards.
class CPlayFileItemPlacard : public IPlayFileItem {
 public:
  using IPlayFileItem::IPlayFileItem;

  bool IsPlaceholder() override { return true; }
  int GetIndex() override { return 0; }
  std::int64_t GetBeginTime() override { return 0; }
  std::int64_t GetEndTime() override { return 0; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  void Lock() override {}
  void Unlock() override {}
};

// A placard standing over a span of one camera (a gap or an edge of its recording).
class CPlayFileItemSpanPlacard : public CPlayFileItemPlacard {
 public:
  using CPlayFileItemPlacard::CPlayFileItemPlacard;

  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  TimeSpan64 GetTimeRange() override { return {m_begin, m_end}; }
};

// A gap without a record file: its span is in the downloaded ranges from its creation to its
// destruction (which removes the span stored under its begin, whatever the used flag says).
class CPlayFileItemNoData final : public CPlayFileItemSpanPlacard {
 public:
  CPlayFileItemNoData(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end);
  ~CPlayFileItemNoData() override;

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return true; }

 private:
  const std::wstring m_text;
};

// The edge of the playable range; its text is fetched at every paint.
class CPlayFileItemLimit final : public CPlayFileItemPlacard {
 public:
  explicit CPlayFileItemLimit(CDownloadedRanges* ranges) : CPlayFileItemPlacard(ranges, 0, 0, 0) {}

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return false; }
  bool IsLimit() override { return true; }
};

// Nothing known for the time: the view paints black.
class CPlayFileItemNull final : public CPlayFileItemPlacard {
 public:
  explicit CPlayFileItemNull(CDownloadedRanges* ranges) : CPlayFileItemPlacard(ranges, 0, 0, 0) {}

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return false; }
  bool IsLimit() override { return true; }
};

class CPlayFileItemNetworkError final : public CPlayFileItemPlacard {
 public:
  explicit CPlayFileItemNetworkError(CDownloadedRanges* ranges);

  bool PrepareImage(platform::CImage* backBuffer, int seconds, int microseconds, IExternalMonitor* monitor) override;
  void DrawPlacard(QPainter* dc, int seconds, int microseconds, IExternalMonitor* monitor) override;
  bool IsReady() override { return true; }

 private:
  const std::wstring m_text;
};
