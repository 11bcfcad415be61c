/*
 * Checks the store of downloaded time spans per camera, whose GetRanges returns the seconds that
 * every shown camera covers, as sorted, merged, half-open spans. The first tests pin down single
 * rules by hand: which camera set is shown, which calls notify, how marks and spans join. A slow
 * second-by-second reference then has to agree with the store on random cases, and a last test
 * lets worker threads report while another reads.
 */
#include "clock/DownloadedRanges.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Spans = std::vector<TimeSpan64>;

struct CountingListener : CDownloadedRanges::IDownloadedRangesListener {
  std::atomic<int> calls{0};
  void OnDownloadedRangesChanged() override { ++calls; }
};

constexpr std::int64_t k1000 = 1262340000;  // some 10:00:00
constexpr std::int64_t kMinute = 60;

// Camera 1 covers minutes 0 to 5 and camera 2 minutes 2 to 7, so only minutes 2 to 5 remain.
TEST(DownloadedRanges, TwoCamerasYieldTheSecondsBothCover) {
  CDownloadedRanges ranges;
  ranges.ResetCamera({1, 2});
  ranges.AddRange(1, k1000, k1000 + 5 * kMinute);
  ranges.AddRange(2, k1000 + 2 * kMinute, k1000 + 7 * kMinute);
  EXPECT_EQ(ranges.GetRanges(k1000, k1000 + 10 * kMinute), (Spans{{k1000 + 2 * kMinute, k1000 + 5 * kMinute}}));
}

TEST(DownloadedRanges, ResetCameraKeepsEverythingForTheSameSetOnly) {
  CDownloadedRanges ranges;
  ranges.ResetCamera({1});
  ranges.AddRange(1, 100, 200);
  ranges.ResetCamera({1});
  EXPECT_EQ(ranges.GetRanges(0, 1000), (Spans{{100, 200}}));
  ranges.ResetCamera({1, 2});  // one camera more: every camera starts empty
  // Camera 2 covers the whole query, so an empty answer shows that camera 1 lost its span 100 to
  // 200 in the reset.
  ranges.AddRange(2, 0, 1000);
  EXPECT_EQ(ranges.GetRanges(0, 1000), Spans{});
  ranges.AddRange(1, 100, 200);
  EXPECT_EQ(ranges.GetRanges(0, 1000), (Spans{{100, 200}}));
  ranges.ResetCamera({});
  EXPECT_EQ(ranges.GetRanges(0, 1000), Spans{});
}

// Of the calls made here only AddRange reaches the listener: ResetCamera, RemoveRange and
// SetCameraMark leave the count as it is.
TEST(DownloadedRanges, AddRemoveAndMarksNotifyAsTheyShould) {
  CDownloadedRanges ranges;
  CountingListener listener;
  ranges.AddListener(&listener);
  ranges.ResetCamera({1});
  ranges.AddRange(7, 0, 100);  // not shown: no change, still a notification
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(ranges.GetRanges(0, 100), Spans{});
  ranges.AddRange(1, 10, 20);
  ranges.AddRange(1, 10, 90);  // the first span under a start stays
  EXPECT_EQ(listener.calls, 3);
  EXPECT_EQ(ranges.GetRanges(0, 100), (Spans{{10, 20}}));
  ranges.RemoveRange(1, 10, 12345);  // removed by its start, whatever the end
  ranges.SetCameraMark(1, 5, CDownloadedRanges::kMarkRecordingBegins);
  EXPECT_EQ(listener.calls, 3);
  // The span 10 to 20 is gone, and the mark at 5 covers what lies before it, here 0 to 5.
  EXPECT_EQ(ranges.GetRanges(0, 100), (Spans{{0, 5}}));
  ranges.RemoveListener(&listener);
  ranges.AddRange(1, 50, 60);
  EXPECT_EQ(listener.calls, 3);
}

TEST(DownloadedRanges, EdgeCasesOfRangesSpansAndMarks) {
  // One camera is shown, so the expected list is the union of its spans and marks, clipped to the
  // query. A begin mark covers everything before it and an end mark everything from it on; with
  // marks at 120 and 130 and the span between them, the whole of 100 to 200 is covered.
  struct Case {
    const char* what;
    std::vector<TimeSpan64> spans;
    std::optional<std::int64_t> begins, ends;  // marks of kind 0 and 1
    std::int64_t start, end;
    Spans expected;
  } cases[] = {
      {"begin mark after the range end covers all", {}, 500, {}, 100, 200, {{100, 200}}},
      {"begin mark inside the range covers up to it", {{150, 160}}, 120, {}, 100, 200, {{100, 120}, {150, 160}}},
      {"begin mark before the range covers nothing", {}, 50, {}, 100, 200, {}},
      {"end mark covers from it to the range end", {{100, 110}}, {}, 180, 100, 200, {{100, 110}, {180, 200}}},
      {"end mark before the range covers all", {}, {}, 10, 100, 200, {{100, 200}}},
      {"end mark at the range end covers nothing", {}, {}, 200, 100, 200, {}},
      {"zero-length range", {{0, 1000}}, {}, {}, 100, 100, {}},
      {"range ending before it begins", {{0, 1000}}, 5000, 0, 200, 100, {}},
      {"span touching the range end closes there", {{150, 250}}, {}, {}, 100, 200, {{150, 200}}},
      {"spans outside the range set nothing", {{0, 100}, {200, 300}}, {}, {}, 100, 200, {}},
      {"touching and overlapping spans merge", {{100, 120}, {120, 130}, {125, 140}, {141, 150}}, {}, {}, 0, 1000,
       {{100, 140}, {141, 150}}},
      {"a span that ends before it begins covers nothing", {{150, 140}}, {}, {}, 100, 200, {}},
      {"marks and spans touching merge", {{120, 130}}, 120, 130, 100, 200, {{100, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDownloadedRanges ranges;
    ranges.ResetCamera({3});
    for (const TimeSpan64& s : c.spans) ranges.AddRange(3, s.start, s.end);
    if (c.begins) ranges.SetCameraMark(3, *c.begins, CDownloadedRanges::kMarkRecordingBegins);
    if (c.ends) ranges.SetCameraMark(3, *c.ends, CDownloadedRanges::kMarkRecordingEnds);
    // Taken for a begin mark, this would turn the empty answer of the row with begins 50 into 100
    // to 150.
    ranges.SetCameraMark(3, 150, 7);  // other kinds carry no meaning
    EXPECT_EQ(ranges.GetRanges(c.start, c.end), c.expected);
  }
}

// A span added while no camera is selected is not shown, and the empty selection does not count as
// full cover.
TEST(DownloadedRanges, NoCameraShownGivesNothing) {
  CDownloadedRanges ranges;
  EXPECT_EQ(ranges.GetRanges(0, 100), Spans{});
  ranges.AddRange(1, 0, 100);
  EXPECT_EQ(ranges.GetRanges(0, 100), Spans{});
}

// 120 years of event-file names and the whole 64-bit range are answered from the span lists.
TEST(DownloadedRanges, HugeRangesCostOnlyTheirSpans) {
  const std::int64_t y1980 = 315532800, y2100 = 4102444800;
  CDownloadedRanges ranges;
  ranges.ResetCamera({1, 2});
  ranges.AddRange(1, y1980, y2100);
  ranges.SetCameraMark(2, y1980 + 1000, CDownloadedRanges::kMarkRecordingBegins);
  ranges.AddRange(2, y1980 + 5000, y1980 + 6000);
  EXPECT_EQ(ranges.GetRanges(y1980, y2100), (Spans{{y1980, y1980 + 1000}, {y1980 + 5000, y1980 + 6000}}));
  const std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
  // A begin mark at the maximum covers all before it, for both cameras. Here end minus start does
  // not fit into 64 signed bits, so the store cannot rely on the length of the query.
  ranges.SetCameraMark(1, hi, CDownloadedRanges::kMarkRecordingBegins);
  ranges.SetCameraMark(2, hi, CDownloadedRanges::kMarkRecordingBegins);
  EXPECT_EQ(ranges.GetRanges(lo, hi), (Spans{{lo, hi}}));
}

// The definition, second by second: each camera sets its bits, the cameras' bits are ANDed,
// runs of set bits become spans.
Spans PerSecondReference(const std::map<int, std::vector<TimeSpan64>>& spans,
                         const std::map<int, std::map<unsigned char, std::int64_t>>& marks, std::int64_t start,
                         std::int64_t end) {
  // Without cameras the AND below would stay all true and report the whole query.
  if (spans.empty() || end <= start) return {};
  const std::int64_t n = end - start;
  std::vector<bool> all(size_t(n), true);
  for (const auto& [camera, list] : spans) {
    std::vector<bool> bits(size_t(n), false);
    // Clips to the query, so the index into bits stays within bounds; a span that ends before it
    // begins sets nothing.
    auto set = [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t t = std::max(from, start); t < std::min(to, end); ++t) bits[size_t(t - start)] = true;
    };
    const auto& m = marks.at(camera);
    if (auto it = m.find(0); it != m.end() && start < it->second) set(start, it->second);
    if (auto it = m.find(1); it != m.end()) set(it->second, end);
    // Only the first span under a start counts.
    std::map<std::int64_t, TimeSpan64> kept;
    for (const TimeSpan64& s : list) kept.emplace(s.start, s);
    for (const auto& [key, s] : kept) set(s.start, s.end);
    for (size_t i = 0; i < bits.size(); ++i) all[i] = all[i] && bits[i];
  }
  Spans out;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!all[size_t(i)]) continue;
    // A set second right after the last span extends it: start 100 with bits 0, 1 and 3 set gives
    // 100 to 102 and 103 to 104.
    if (!out.empty() && out.back().end == start + i)
      out.back().end = start + i + 1;
    else
      out.push_back({start + i, start + i + 1});
  }
  return out;
}

TEST(DownloadedRanges, EqualsThePerSecondDefinitionOnRandomCases) {
  std::mt19937_64 random(20250601);
  auto uniform = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(random);
  };
  for (int round = 0; round < 10000; ++round) {
    const std::int64_t base = uniform(1000000000, 1100000000);
    const std::int64_t start = base + uniform(0, 50), end = start + uniform(-5, 120);
    const int cameraCount = int(uniform(1, 3));
    std::map<int, std::vector<TimeSpan64>> spans;
    std::map<int, std::map<unsigned char, std::int64_t>> marks;
    CDownloadedRanges ranges;
    std::set<int> cameras;
    // The last digit is c, so the cameras differ, as in 40, 11 and 72.
    for (int c = 0; c < cameraCount; ++c) cameras.insert(int(uniform(0, 9)) * 10 + c);
    ranges.ResetCamera(cameras);
    for (int camera : cameras) {
      // Creates empty entries: a camera without spans must still take part in the AND, and
      // marks.at would throw for a missing one.
      spans[camera];
      marks[camera];
      const int count = int(uniform(0, 6));
      for (int i = 0; i < count; ++i) {
        const std::int64_t s = base + uniform(-20, 180);
        const std::int64_t e = s + uniform(-3, 60);
        spans[camera].push_back({s, e});
        ranges.AddRange(camera, s, e);
      }
      // Now and then a span withdrawn by its start.
      if (!spans[camera].empty() && uniform(0, 3) == 0) {
        const std::int64_t s = spans[camera].front().start;
        ranges.RemoveRange(camera, s, 0);
        // The store kept one span under this start, so the reference drops every entry with it, or
        // a duplicate the store had ignored would come back to life.
        std::erase_if(spans[camera], [&](const TimeSpan64& x) { return x.start == s; });
      }
      for (unsigned char kind : {0, 1}) {
        if (uniform(0, 3) != 0) continue;
        const std::int64_t t = base + uniform(-20, 180);
        marks[camera][kind] = t;
        ranges.SetCameraMark(camera, t, kind);
      }
    }
    const Spans expected = PerSecondReference(spans, marks, start, end);
    ASSERT_EQ(ranges.GetRanges(start, end), expected) << "round " << round;
  }
}

// Workers report spans while the UI thread reads and re-selects: clean under ThreadSanitizer.
TEST(DownloadedRanges, WorkersReportWhileTheUiThreadReads) {
  CDownloadedRanges ranges;
  CountingListener listener;
  ranges.AddListener(&listener);
  ranges.ResetCamera({1, 2});
  // Each worker reports a fixed amount; the UI thread reads until all of them are done, so the
  // test waits for the work, not for a time that a busy machine may not give it.
  constexpr int kReportsPerWorker = 1000;
  std::atomic<int> working{3};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&, w] {
      for (int n = 0; n < kReportsPerWorker; ++n) {
        // Each start comes up twice per worker, and workers 0 and 2 both report camera 1, so
        // duplicates and removals can collide.
        const std::int64_t i = n % 500;
        ranges.AddRange(1 + w % 2, i * 10, i * 10 + 10);
        if (i % 3 == 0) ranges.RemoveRange(1 + w % 2, i * 10, 0);
        if (i % 7 == 0) ranges.SetCameraMark(1 + w % 2, i, CDownloadedRanges::kMarkRecordingEnds);
      }
      --working;
    });
  for (int round = 0; working > 0 || round < 2000; ++round) {
    const Spans spans = ranges.GetRanges(0, 5000);
    bool ordered = true;
    // Neighbouring spans such as 0 to 10 and 10 to 20 have to come back merged, hence the strict
    // comparison.
    for (size_t i = 1; i < spans.size(); ++i) ordered = ordered && spans[i - 1].end < spans[i].start;
    if (!ordered) {
      // Leaves the loop instead of the test, because a std::thread destroyed before its join ends
      // the program.
      ADD_FAILURE() << "spans out of order or touching in round " << round;
      break;
    }
    // Camera 3 never gets a span, so with it shown the answer is empty; each change of set also
    // drops what was stored.
    if (round % 100 == 0) ranges.ResetCamera(round % 200 == 0 ? std::set<int>{1, 2} : std::set<int>{1, 2, 3});
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(listener.calls, 3 * kReportsPerWorker);  // every report told the listener once
  ranges.RemoveListener(&listener);
}

}  // namespace
