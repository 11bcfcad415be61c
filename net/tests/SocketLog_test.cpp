// The socket log: the switches of kestraLib.ini beside the module, the error pause, the
// switch and reason lines of Log/<module>.log, and whole lines from many threads.
#include "net/SocketLog.h"

#include "SocketLogFolder.h"
#include "testzone/ScopedZone.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// "%Y/%m/%d %H:%M:%S": digits everywhere but at the separators.
bool IsTimeStamp(const std::string& text) {
  const std::string shape = "dddd/dd/dd dd:dd:dd";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != shape[i]) return false;
  return true;
}

// ERROR_sleep over a sequence of files on one family: values in 0..30000 are taken, others
// keep the previous pause, an empty value sets 0, a missing key or file reads "0".
TEST(SocketLog, ErrorPauseSequence) {
  CSocketLogFolder dir("pause");
  CSocketLog log;
  struct Step {
    const char* ini;  // null: no file
    int pause;
  };
  const Step steps[] = {
      {"ERROR_sleep=40000\n", 0},  // out of range keeps the pause of a new family
      {"ERROR_sleep=250\n", 250},  {"ERROR_sleep=40000\n", 250}, {"ERROR_sleep=-1\n", 250},
      {"ERROR_sleep=\n", 0},       {"ERROR_sleep=30000\n", 30000}, {"ERROR_sleep=30001\n", 30000},
      {"ERROR_sleep= 120ms\n", 120}, {"ERROR_sleep=abc\n", 0},   {"ERROR_sleep=7\n", 7},
      {"SSL_read=0\n", 0},          {"ERROR_sleep=9\n", 9},      {nullptr, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ini ? s.ini : "(no file)");
    if (s.ini)
      dir.WriteIni(s.ini);
    else
      fs::remove(dir.Folder() / "kestraLib.ini");
    EXPECT_FALSE(log.Load(dir.ModulePath()));
    EXPECT_EQ(log.ErrorPause(), s.pause);
  }
  EXPECT_FALSE(fs::exists(dir.Folder() / "Log"));
}

TEST(SocketLog, NoIniCreatesNothing) {
  CSocketLogFolder dir("noini");
  CSocketLog log;
  EXPECT_FALSE(log.Load(dir.ModulePath()));
  log.WriteReason(dir.ModulePath(), 1, 5);
  log.WriteSwitchLine(true);  // no log file chosen yet: nothing to write to
  EXPECT_EQ(log.ErrorPause(), 0);
  std::vector<fs::path> entries(fs::directory_iterator(dir.Folder()), fs::directory_iterator());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], dir.ModulePath());
}

// On: the Log folder and one ON line; reason lines while on; switched to 0, the next reason
// line writes an OFF line instead, and later ones nothing.
TEST(SocketLog, SwitchOnReasonThenOff) {
  testzone::CScopedZone zone("Asia/Tokyo");
  CSocketLogFolder dir("switch");
  CSocketLog log;
  dir.WriteIni("ERROR_sleep=250\nSSL_read=1\n");
  const std::time_t before = std::time(nullptr);
  EXPECT_TRUE(log.Load(dir.ModulePath()));
  EXPECT_TRUE(fs::is_directory(dir.Folder() / "Log"));
  EXPECT_EQ(log.LogFile(), dir.LogFile());
  EXPECT_TRUE(log.Load(dir.ModulePath()));  // already on: no second ON line
  log.WriteReason(dir.ModulePath(), 1, 5);
  log.WriteReason(dir.ModulePath(), 100, 0);
  dir.WriteIni("ERROR_sleep=40\nSSL_read=0\n");
  log.WriteReason(dir.ModulePath(), 6, 4);
  log.WriteReason(dir.ModulePath(), 6, 4);
  dir.WriteIni("SSL_read=1\n");
  EXPECT_TRUE(log.Load(dir.ModulePath()));
  const std::time_t after = std::time(nullptr);

  const std::vector<std::string> lines = Lines(dir.ReadLog());
  ASSERT_EQ(lines.size(), 5u) << dir.ReadLog();
  const std::string tid = std::to_string(syscall(SYS_gettid));
  const std::vector<std::string> tails = {
      " : INI Load Log=ON Sleep(250)",
      " : reasonCode=1, threadId=" + tid + ", step=5",
      " : reasonCode=100, threadId=" + tid + ", step=0",
      " : INI Load Log=OFF Sleep(40)",
      " : INI Load Log=ON Sleep(0)",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_GE(lines[i].size(), 19u);
    EXPECT_TRUE(IsTimeStamp(lines[i].substr(0, 19))) << lines[i];
    EXPECT_EQ(lines[i].substr(19), tails[i]);
  }
  // Local time of the zone in force.
  bool inWindow = false;
  for (std::time_t t = before; t <= after && !inWindow; ++t) {
    std::tm fields{};
    localtime_r(&t, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &fields);
    inWindow = lines[0].substr(0, 19) == text;
  }
  EXPECT_TRUE(inWindow) << lines[0];
}

// The module-wide families, reached through a module address: the log is named after the
// module file, and the plain family is separate from the TLS family.
TEST(SocketLog, ModuleFamiliesFollowTheModuleFile) {
  CSocketLogFolder dir("module", "LiveHttpStillSx.so");
  ASSERT_NE(dir.Module(), nullptr);
  dir.WriteIni("ERROR_sleep=120\nSSL_read=1\n");
  EXPECT_TRUE(LoadSocketLogSettings(dir.Module()));
  EXPECT_EQ(SocketErrorPause(), 120);
  WriteSocketReasonLog(dir.Module(), 1100, 103, SocketLogFamily::kPlain);
  WriteSocketReasonLog(dir.Module(), 5, 1);
  const std::vector<std::string> lines = Lines(dir.ReadLog());
  ASSERT_EQ(lines.size(), 4u);  // TLS ON, plain ON, plain reason, TLS reason
  EXPECT_NE(lines[0].find("Log=ON Sleep(120)"), std::string::npos);
  EXPECT_NE(lines[1].find("Log=ON Sleep(120)"), std::string::npos);
  EXPECT_NE(lines[2].find("reasonCode=1100"), std::string::npos);
  EXPECT_NE(lines[3].find("reasonCode=5"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir.Folder() / "Log/LiveHttpStillSx.log"));

  EXPECT_FALSE(LoadSocketLogSettings(nullptr));
  WriteSocketReasonLog(nullptr, 1, 1);
  int local = 0;
  EXPECT_FALSE(LoadSocketLogSettings(&local));  // the stack lies in no module
  EXPECT_NE(SocketLogThisModule(), nullptr);
}

TEST(SocketLog, LinesStayWholeAcrossThreads) {
  CSocketLogFolder dir("threads");
  CSocketLog log;
  dir.WriteIni("SSL_read=1\n");
  ASSERT_TRUE(log.Load(dir.ModulePath()));
  constexpr int kThreads = 8, kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, &dir, t] {
      for (int i = 0; i < kLines; ++i) log.WriteReason(dir.ModulePath(), t, i);
    });
  for (auto& t : threads) t.join();
  const std::vector<std::string> lines = Lines(dir.ReadLog());
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  std::vector<int> next(kThreads, 0);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(IsTimeStamp(lines[i].substr(0, 19))) << lines[i];
    int t = -1, step = -1, used = 0;
    unsigned tid = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str() + 19, " : reasonCode=%d, threadId=%u, step=%d%n", &t, &tid, &step, &used), 3)
        << lines[i];
    ASSERT_EQ(static_cast<std::size_t>(used), lines[i].size() - 19) << lines[i];
    ASSERT_TRUE(t >= 0 && t < kThreads) << lines[i];
    EXPECT_EQ(step, next[t]++);  // each thread's lines in its order
  }
}

}  // namespace
