// Replays the seeds of the controller's fuzz targets with bounded deterministic mutations, and
// runs every prefix of a golden answer through each reader.
#include "ControlFuzz.h"
#include "fuzzreplay/FuzzReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Feeds stored and cut-off input to the parsers behind the camera controller, without any network.
// One test replays corpus files with repeatable mutations through the fuzz entry points; the
// others cut a good answer, position or range list at every length and check which cuts are
// accepted.
const std::filesystem::path kCorpus = std::filesystem::path(KESTRA_SOURCE_DIR) / "control/fuzz/corpus";

TEST(ControlFuzzSeeds, Replay) {
  const struct {
    const char* corpus;
    void (*entry)(const std::uint8_t*, std::size_t);
    // A fixed number per target makes the mutations the same in every run, so a failure can be
    // repeated.
    unsigned seed;
  } targets[] = {{"control_answer", FuzzControlAnswer, 641}, {"position", FuzzPosition, 642},
                 {"range_value", FuzzRangeAndValue, 643}};
  for (const auto& target : targets) {
    const auto seeds = fuzzreplay::ReadCorpus(kCorpus / target.corpus);
    // Stops a missing or emptied corpus directory from letting the test pass with nothing
    // replayed.
    ASSERT_GE(seeds.size(), 4u) << target.corpus;
    fuzzreplay::ReplayWithMutations(seeds, target.seed, 500, target.entry);
  }
}

TEST(ControlFuzzSeeds, EveryPrefixOfAnAnswer) {
  const std::string golden = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 3\r\n\r\nabc";
  // The headers end at 48 of 51 characters, so lengths 0 to 47 are incomplete and 48 to 51
  // complete.
  const std::size_t headerEnd = golden.find("\r\n\r\n") + 4;
  for (std::size_t n = 0; n <= golden.size(); ++n) {
    const CControlAnswer answer = ReadControlAnswer(std::string_view(golden.data(), n));
    ASSERT_EQ(answer.state, n < headerEnd ? CControlAnswer::kIncomplete : CControlAnswer::kComplete) << n;
    if (answer.state != CControlAnswer::kComplete) continue;
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.reason, "Unauthorized");
    EXPECT_EQ(answer.announced, 3);
    // Complete refers to the headers only: at length 49 the body is "a" while 3 bytes are still
    // announced.
    EXPECT_EQ(answer.body, golden.substr(headerEnd, n - headerEnd));
  }
  // One byte more than 16 MiB (16777216) is refused from the header alone, before any body
  // arrives.
  EXPECT_EQ(ReadControlAnswer("HTTP/1.1 200 OK\r\nContent-Length: 16777217\r\n\r\n").state,
            CControlAnswer::kRefusedLength);
  const CControlAnswer bare = ReadControlAnswer("HTTP/1.1\r\n\r\n");
  EXPECT_EQ(bare.state, CControlAnswer::kComplete);
  EXPECT_FALSE(bare.hasStatus);
}

TEST(ControlFuzzSeeds, EveryPrefixOfAPositionAndRange) {
  const std::string position = "pan=10.5\r\ntilt=-3\r\nzoom=100";
  for (std::size_t n = 0; n <= position.size(); ++n) {
    double pan = 0, tilt = 0, zoom = 0;
    const bool read = CCameraControl::ExtractPosition(position.substr(0, n), L"pan=(.*)\\ntilt=(.*)\\nzoom=(.*)",
                                                      L"$1,$2,$3", pan, tilt, zoom);
    // Only the whole text has a fixed result, since a cut ending in "zoom=10" still has the shape
    // of the pattern.
    if (n == position.size()) {
      ASSERT_TRUE(read);
      EXPECT_DOUBLE_EQ(pan, 10.5);
      EXPECT_DOUBLE_EQ(tilt, -3);
      EXPECT_DOUBLE_EQ(zoom, 100);
    }
  }
  const std::string ranges = "{0,360},{-90,90},{1,9999}";
  for (std::size_t n = 0; n <= ranges.size(); ++n) {
    double values[6];
    // Three pairs fill the six values, and even the text that lacks just the last brace must be
    // refused.
    EXPECT_EQ(CCameraControl::ReadRanges(ranges.substr(0, n), values), n == ranges.size()) << n;
    EXPECT_NO_FATAL_FAILURE(Refusing([&] { CCameraControl::EvaluateValue(ranges.substr(0, n).c_str()); }));
  }
}

}  // namespace
