// The continuous-recording model over minutes (KESTRA_SOAK_SECONDS: ten in the plain build, one
// under the sanitizers, when the environment asks for the whole soak with KESTRA_SOAK=full as
// tools/test does; a quick 20-second run otherwise): forward and reverse play at changing steps, jumps across the recording,
// the clock running into its first and last second and standing there. At each checkpoint the
// play stops moving and the hours around a fresh selection must settle: a deadlocked worker or an
// item lost or left waiting shows as hours that never settle.
#include "EndToEndFixture.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string_view>

namespace {

using namespace endtoend;
using Clock = std::chrono::steady_clock;

TEST_F(EndToEnd, PlayBothWaysForMinutesLosesNothing) {
  playmodel::CPlayModelRun run(root.wstring(), 1);
  ASSERT_TRUE(run.Open(kHour9 + kHour, CPlayerStatus::kPlay));
  const std::int64_t first = kHour9, last = kHour9 + 6 * kHour;
  const char* soak = std::getenv("KESTRA_SOAK");
  const bool whole = soak != nullptr && std::string_view(soak) == "full";
  const auto length = std::chrono::seconds(whole ? KESTRA_SOAK_SECONDS : 20);
  const auto checkEvery = std::max<Clock::duration>(length / 5, std::chrono::seconds(30));
  const auto until = Clock::now() + length;
  auto nextCheck = Clock::now() + checkEvery;
  std::mt19937 random(27);
  auto pick = [&](std::int64_t from, std::int64_t to) { return from + std::int64_t(random() % std::uint32_t(to - from)); };

  // A selection whose previous and next hour lie in the recording (10:05 to 13:05) must settle.
  auto checkpoint = [&] {
    const std::int64_t selected = kHour9 + (1 + pick(0, 4)) * kHour + 5 * 60;
    const std::int64_t hour = selected - (selected - kHour9) % kHour;
    run.SetStatus(CPlayerStatus::kPlay);
    run.Jump(selected);
    const playmodel::Tick tick = Settle(run, selected, hour - kHour, hour + 2 * kHour);
    EXPECT_TRUE(Settled(tick, hour - kHour, hour + 2 * kHour)) << Show(tick);
  };

  int checks = 0, phases = 0;
  for (; Clock::now() < until; ++phases) {
    // Forward, reverse, reverse into the first second, forward into the last one.
    const int kind = phases % 4;
    const bool reverse = kind == 1 || kind == 2;
    const int step = int(pick(30, 180)) * (reverse ? -1 : 1);
    std::int64_t t = kind == 2 ? first + 600 : kind == 3 ? last - 600 : pick(first, last);
    run.SetStatus(reverse ? CPlayerStatus::kReversePlay : CPlayerStatus::kPlay);
    run.Jump(t);
    for (int i = 0; i < 40; ++i) {
      t = std::clamp(t + step, first, last);
      run.At(t);
      std::this_thread::sleep_for(20ms);
    }
    if (Clock::now() >= nextCheck) {
      checkpoint();
      ++checks;
      nextCheck = Clock::now() + checkEvery;
    }
  }
  checkpoint();
  RecordProperty("phases", phases);
  RecordProperty("checkpoints", checks + 1);
}

}  // namespace
