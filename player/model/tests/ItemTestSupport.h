// Shared by the tests of stores, sources and ranges: the day they play and a record-file item
// that is only a span.
#pragma once

#include "model/IPlayFileItem.h"

#include <boost/smart_ptr/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace modeltest {

// 2024-01-10 00:00 in Tokyo.
constexpr std::int64_t kDay = 1704812400;
constexpr std::int64_t At(int hour, int minute = 0, int second = 0) {
  return kDay + hour * 3600 + minute * 60 + second;
}

// A record-file item of camera 1 as a store sees it: a span without a file, always ready,
// drawing nothing, with no lock.
class CSpanItem : public IPlayFileItem {
 public:
  CSpanItem(std::int64_t begin, std::int64_t end) : IPlayFileItem(nullptr, 1, begin, end) {}
  bool PrepareImage(platform::CImage*, int, int, IExternalMonitor*) override { return true; }
  void DrawPlacard(QPainter*, int, int, IExternalMonitor*) override {}
  bool IsReady() override { return true; }
  bool IsPlaceholder() override { return false; }
  int GetIndex() override { return m_camera; }
  std::int64_t GetBeginTime() override { return m_begin; }
  std::int64_t GetEndTime() override { return m_end; }
  void SetPath(std::wstring) override {}
  std::wstring GetPath() override { return {}; }
  TimeSpan64 GetTimeRange() override { return {m_begin, m_end}; }
  void Lock() override {}
  void Unlock() override {}
  // Whether a store marked the item used (a duplicate of a stored one).
  bool Used() const { return m_used; }
};

inline boost::shared_ptr<IPlayFileItem> Item(std::int64_t begin, std::int64_t end) {
  return boost::shared_ptr<IPlayFileItem>(new CSpanItem(begin, end));
}

}  // namespace modeltest
