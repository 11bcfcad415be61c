// Replays the seeds of the checker's fuzz target with bounded deterministic mutations, and runs
// every prefix of a golden parameter list and packet through the reader.
#include "CheckerFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(CheckerFuzzSeeds, Replay) {
  const auto seeds =
      fuzzreplay::ReadCorpus(std::filesystem::path(KESTRA_SOURCE_DIR) / "control/checker/fuzz/corpus/checker_xml");
  ASSERT_GE(seeds.size(), 4u);
  fuzzreplay::ReplayWithMutations(seeds, 644, 1000, FuzzCheckerAnswer);
}

TEST(CheckerFuzzSeeds, EveryPrefix) {
  const std::map<std::wstring, std::wstring> settings = {{L"MachineName", L"config/machine"}};
  const std::string xml = "<config><machine>abc-100</machine></config>";
  for (std::size_t n = 0; n <= xml.size(); ++n) {
    std::map<std::wstring, std::wstring> list;
    VerifyElmo::CCameraConfigChecker::ReadAnswerInto(xml.substr(0, n), settings, list);
    if (n == xml.size()) {
      EXPECT_EQ(list[L"config/machine"], L"abc-100");
    }
  }
  const std::string packet = "A\x0b\x1f" "B";
  for (std::size_t n = 0; n <= packet.size(); ++n) {
    std::map<std::wstring, std::wstring> list;
    VerifyElmo::CCameraConfigChecker::ReadAnswerInto(packet.substr(0, n), settings, list);
    EXPECT_EQ(list.count(L"servermode_packet"), n >= 3 ? 1u : 0u) << n;
  }
}

}  // namespace
