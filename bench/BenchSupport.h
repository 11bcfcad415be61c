// Helpers every benchmark program shares: timing, running a peer command, and a temporary
// folder for the generated input that is removed when the benchmark ends.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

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

// The line of a benchmark whose output check failed; the benchmark then exits non-zero.
inline int OutputDiffers(const char* name, const std::string& detail) {
  std::printf("%s: output differs (%s)\n", name, detail.c_str());
  return 1;
}

// The one result line of a benchmark: "name: ours X unit, peer Y unit, ratio R".
inline void PrintResult(const char* name, double ours, double peer, const char* unit, int decimals = 0) {
  std::printf("%s: ours %.*f %s, peer %.*f %s, ratio %.2f\n", name, decimals, ours, unit, decimals, peer, unit,
              ours / peer);
}

}  // namespace bench
