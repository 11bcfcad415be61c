// Helpers every benchmark program shares: timing, running a peer command, and a temporary
// folder for the generated input that is removed when the benchmark ends.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The user and system CPU seconds of this process (RUSAGE_SELF) or of its waited-for children
// (RUSAGE_CHILDREN) so far.
inline double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// The CPU seconds per client of the commands run at once, or -1 on failure.
inline double ParallelClientsCpuSeconds(const std::vector<std::string>& commands) {
  if (commands.empty()) return -1.0;
  std::string all = "(";
  for (const std::string& command : commands) all += command + " & ";
  all += "wait)";
  const double start = CpuSeconds(RUSAGE_CHILDREN);
  if (!Run(all)) return -1.0;
  return (CpuSeconds(RUSAGE_CHILDREN) - start) / double(commands.size());
}

// The same for `count` copies of one command.
inline double ParallelClientsCpuSeconds(int count, const std::string& command) {
  return ParallelClientsCpuSeconds(std::vector<std::string>(static_cast<std::size_t>(std::max(0, count)), command));
}

inline std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// A fresh folder "<name>-XXXXXX" under $TMPDIR (or /tmp), removed with everything in it when
// the object goes. Check it with operator bool: a failure is already reported.
class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()))
      path_ = pattern;
    else
      std::perror((name + ": temporary folder").c_str());
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  explicit operator bool() const { return !path_.empty(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// The best of rounds runs of a command, in seconds; negative when it fails.
inline double BestRun(const std::string& command, int rounds) {
  double best = 1e30;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    if (!Run(command)) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

// Timed rounds of two sides run back to back, the order swapped from round to round. On a
// shared host the speed drifts between rounds by more than two sides doing nearly the same
// work differ; a pair run back to back sees the same host, so the median of the rounds'
// ratios is what is printed.
struct PairedTimes {
  double ours = -1, peer = -1;  // each side's median seconds; negative when a run failed
  double ratio = 0;             // median over the rounds of peer seconds / our seconds
};

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline constexpr int kPairedRounds = 5;

// ours() and peer() each time one run in seconds (negative: failed, which ends the rounds).
template <class Ours, class Peer>
PairedTimes PairedRounds(Ours&& ours, Peer&& peer) {
  std::vector<double> oursTimes, peerTimes, ratios;
  for (int round = 0; round < kPairedRounds; ++round) {
    double a = 0, b = 0;
    if (round % 2 == 0) {
      b = peer();
      a = b < 0 ? -1 : ours();
    } else {
      a = ours();
      b = a < 0 ? -1 : peer();
    }
    if (a <= 0 || b <= 0) return {};
    oursTimes.push_back(a);
    peerTimes.push_back(b);
    ratios.push_back(b / a);
  }
  return {Median(oursTimes), Median(peerTimes), Median(ratios)};
}

// The line of a benchmark whose output check failed; the benchmark then exits non-zero.
inline int OutputDiffers(const char* name, const std::string& detail) {
  std::printf("%s: output differs (%s)\n", name, detail.c_str());
  return 1;
}

// The one result line of a benchmark: "name: ours X unit, peer Y unit, ratio R".
inline void PrintLine(const char* name, double ours, double peer, double ratio, const char* unit, int decimals) {
  std::printf("%s: ours %.*f %s, peer %.*f %s, ratio %.2f\n", name, decimals, ours, unit, decimals, peer, unit,
              ratio);
}

inline void PrintResult(const char* name, double ours, double peer, const char* unit, int decimals = 0) {
  PrintLine(name, ours, peer, ours / peer, unit, decimals);
}

// The line of paired rounds over work units each (frames): the median rates and ratio.
inline void PrintPairedResult(const char* name, double work, const PairedTimes& times, const char* unit,
                              int decimals = 0) {
  PrintLine(name, work / times.ours, work / times.peer, times.ratio, unit, decimals);
}

}  // namespace bench
