/*
 * Works out which seconds of an asked range are covered for all shown cameras at once. ResetCamera
 * creates the camera entries and has to run first, since spans and marks for a camera without an
 * entry are dropped. GetRanges lets each camera turn its spans and marks into a clean list through
 * Covered and Merge, then intersects these lists one after another. One lock guards the cameras,
 * their entries and the listeners.
 */
#include "clock/DownloadedRanges.h"

#include "SectionLock.h"

#include <algorithm>

namespace {

// Sorted, disjoint, non-touching spans from any spans.
std::vector<TimeSpan64> Merge(std::vector<TimeSpan64> spans) {
  std::sort(spans.begin(), spans.end(), [](const TimeSpan64& a, const TimeSpan64& b) { return a.start < b.start; });
  std::vector<TimeSpan64> merged;
  for (const TimeSpan64& span : spans) {
    // Touching spans join as well: [0,10) and [10,20) become [0,20). The max keeps the longer end
    // when a span lies inside the one before, as [2,5) does in [0,10).
    if (!merged.empty() && span.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, span.end);
    else
      merged.push_back(span);
  }
  return merged;
}

// The seconds both lists cover; each list sorted, disjoint and non-touching, and so the result.
std::vector<TimeSpan64> Intersect(const std::vector<TimeSpan64>& a, const std::vector<TimeSpan64>& b) {
  std::vector<TimeSpan64> both;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::int64_t start = std::max(a[i].start, b[j].start);
    const std::int64_t end = std::min(a[i].end, b[j].end);
    if (start < end) both.push_back({start, end});
    // The span that ends first can meet nothing further in the other list, so it is passed. With a
    // = [0,10), [20,30) and b = [5,25) this yields [5,10) and then [20,25).
    if (a[i].end < b[j].end)
      ++i;
    else
      ++j;
  }
  return both;
}

}  // namespace

std::vector<TimeSpan64> CDownloadedRanges::CDownloadedRangesCamera::Covered(std::int64_t start,
                                                                             std::int64_t end) const {
  std::vector<TimeSpan64> covered;
  if (end <= start) return covered;
  auto clipped = [&](std::int64_t s, std::int64_t e) {
    s = std::max(s, start);
    e = std::min(e, end);
    if (s < e) covered.push_back({s, e});
  };
  // For an asked [100,200), a begin mark at 130 covers [100,130) and an end mark at 180 covers
  // [180,200). A begin mark at 90 is clipped to nothing.
  if (auto m = marks.find(kMarkRecordingBegins); m != marks.end()) clipped(start, m->second);
  if (auto m = marks.find(kMarkRecordingEnds); m != marks.end()) clipped(m->second, end);
  for (const auto& [key, span] : spans) clipped(span.start, span.end);
  return Merge(std::move(covered));
}

CDownloadedRanges::CDownloadedRanges() { platform::InitializeCriticalSection(&m_lock); }

CDownloadedRanges::~CDownloadedRanges() { platform::DeleteCriticalSection(&m_lock); }

// Under the lock as well: AddRange walks the set on workers' threads.
void CDownloadedRanges::AddListener(IDownloadedRangesListener* listener) {
  CSectionLock lock(m_lock);
  m_listeners.insert(listener);
}

void CDownloadedRanges::RemoveListener(IDownloadedRangesListener* listener) {
  CSectionLock lock(m_lock);
  m_listeners.erase(listener);
}

void CDownloadedRanges::ResetCamera(std::set<int> cameras) {
  CSectionLock lock(m_lock);
  if (cameras == m_cameras) return;
  m_cameras = std::move(cameras);
  m_cameraEntries.clear();
  for (int camera : m_cameras) m_cameraEntries.emplace(camera, boost::shared_ptr<CDownloadedRangesCamera>(new CDownloadedRangesCamera));
}

void CDownloadedRanges::AddRange(int camera, std::int64_t start, std::int64_t end) {
  CSectionLock lock(m_lock);
  if (auto it = m_cameraEntries.find(camera); it != m_cameraEntries.end())
    it->second->spans.emplace(start, TimeSpan64{start, end});
  for (IDownloadedRangesListener* listener : m_listeners) listener->OnDownloadedRangesChanged();
}

void CDownloadedRanges::RemoveRange(int camera, std::int64_t start, std::int64_t /*end*/) {
  CSectionLock lock(m_lock);
  if (auto it = m_cameraEntries.find(camera); it != m_cameraEntries.end()) it->second->spans.erase(start);
}

void CDownloadedRanges::SetCameraMark(int camera, std::int64_t time, unsigned char kind) {
  CSectionLock lock(m_lock);
  if (auto it = m_cameraEntries.find(camera); it != m_cameraEntries.end()) it->second->marks[kind] = time;
}

std::vector<TimeSpan64> CDownloadedRanges::GetRanges(std::int64_t start, std::int64_t end) {
  CSectionLock lock(m_lock);
  // The check for no entries must come first, because the first entry is dereferenced right after
  // it.
  if (m_cameraEntries.empty() || end <= start) return {};
  auto it = m_cameraEntries.begin();
  std::vector<TimeSpan64> covered = it->second->Covered(start, end);
  // Stops once nothing is left, since a further camera can only shrink the result.
  for (++it; it != m_cameraEntries.end() && !covered.empty(); ++it)
    covered = Intersect(covered, it->second->Covered(start, end));
  return covered;
}
