// A play item: one record file of a camera's timeline, or a placard standing for a time where
// no picture can be shown. Held by boost::shared_ptr everywhere (camera stores, image sources,
// time ranges). States, as SetState takes them: 0 downloading, 1 downloaded, 2 parsing,
// 3 ready, 4 broken, 5 receive error.
#pragma once

#include "clock/TimeSpan.h"
#include "model/IPlayDrawer.h"

#include <atomic>
#include <cstdint>
#include <string>

class CDownloadedRanges;

class IPlayFileItem : public IPlayDrawer {
 public:
  enum State : int {
    kDownloading = 0,
    kDownloaded = 1,
    kParsing = 2,
    kReady = 3,
    kBroken = 4,
    kReceiveError = 5,
    kNoState = 6,  // only while a record-file item is being made
  };

  IPlayFileItem(CDownloadedRanges* ranges, int camera, std::int64_t begin, std::int64_t end)
      : m_camera(camera), m_begin(begin), m_end(end), m_ranges(ranges) {}
  ~IPlayFileItem() override = default;
  IPlayFileItem(const IPlayFileItem&) = delete;
  IPlayFileItem& operator=(const IPlayFileItem&) = delete;

  // The item marks the end of what can be played.
  virtual bool IsLimit() { return false; }
  // The item has no record file.
  virtual bool IsPlaceholder() = 0;
  // The camera number.
  virtual int GetIndex() = 0;
  virtual std::int64_t GetBeginTime() = 0;
  // Exclusive.
  virtual std::int64_t GetEndTime() = 0;
  virtual void SetPath(std::wstring path) = 0;
  virtual std::wstring GetPath() = 0;
  virtual TimeSpan64 GetTimeRange() { return {}; }
  // Display name.
  virtual std::wstring GetName() { return {}; }
  virtual void SetState(int state) { (void)state; }
  // The item lock (re-entrant; placards have none).
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual void MarkCancelled() { m_cancelled = true; }
  virtual bool IsCancelled() { return m_cancelled; }
  // An item marked used leaves the downloaded ranges alone when it is destroyed: a stored item
  // of the same begin time owns the span.
  virtual void MarkUsed() { m_used = true; }

 protected:
  bool IsMarkedUsed() const { return m_used; }

  const int m_camera;
  const std::int64_t m_begin;
  const std::int64_t m_end;
  CDownloadedRanges* const m_ranges;  // not owned
  std::atomic<bool> m_cancelled{false};
  const std::wstring m_path;          // placards: always empty
  std::atomic<bool> m_used{false};
};
