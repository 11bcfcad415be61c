// Per shown camera, the stretches of time already fetched and ready to show, and the seconds
// of an asked range that every shown camera covers (drawn as loaded on the track bar).
//
// Coverage is computed on sorted span lists, never one bit per second: a range of any length
// costs only the number of spans and marks.
#pragma once

#include "clock/TimeSpan.h"

#include "platform/sync.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class CDownloadedRanges {
 public:
  // Mark kinds: the recording begins at the mark (seconds before it count as covered) or ends
  // at it (seconds from it on count as covered).
  enum : unsigned char { kMarkRecordingBegins = 0, kMarkRecordingEnds = 1 };

  class CDownloadedRangesCamera {
   public:
    std::map<std::int64_t, TimeSpan64> spans;        // ready spans by start, one per start
    std::map<unsigned char, std::int64_t> marks;     // a time per mark kind
    // The covered spans of [start, end): sorted, disjoint, not touching.
    std::vector<TimeSpan64> Covered(std::int64_t start, std::int64_t end) const;
  };

  class IDownloadedRangesListener {
   public:
    virtual ~IDownloadedRangesListener() = default;
    virtual void OnDownloadedRangesChanged() = 0;
  };

  CDownloadedRanges();
  ~CDownloadedRanges();
  CDownloadedRanges(const CDownloadedRanges&) = delete;
  CDownloadedRanges& operator=(const CDownloadedRanges&) = delete;

  void AddListener(IDownloadedRangesListener* listener);
  void RemoveListener(IDownloadedRangesListener* listener);

  // A different set of cameras starts every camera empty; the same set keeps everything.
  void ResetCamera(std::set<int> cameras);
  // Keeps the first span stored under a start; tells every listener (with the lock held, so a
  // listener must not call back), whether or not the camera is shown.
  void AddRange(int camera, std::int64_t start, std::int64_t end);
  // Drops the span stored under start, whatever its end.
  void RemoveRange(int camera, std::int64_t start, std::int64_t end);
  void SetCameraMark(int camera, std::int64_t time, unsigned char kind);

  // The seconds of [start, end) that every shown camera covers, as ascending spans that are
  // disjoint and do not touch. Empty when no camera is shown or the range is empty.
  std::vector<TimeSpan64> GetRanges(std::int64_t start, std::int64_t end);

 private:
  platform::CRITICAL_SECTION m_lock;
  std::set<int> m_cameras;
  std::map<int, boost::shared_ptr<CDownloadedRangesCamera>> m_cameraEntries;
  std::set<IDownloadedRangesListener*> m_listeners;
};
