// The continuous-recording model end to end over a generated recording tree (JPEG, MPEG-4 and
// H.264 recordings, one damaged file) with the real record information, record store and
// decoders: the previous, selected and next hour fill with items that end ready or broken, and
// a jump of two hours trims and refills. Play both ways over minutes is the soak's
// (store_soak/).
#include "EndToEndFixture.h"

namespace {

using namespace endtoend;

TEST_F(EndToEnd, HoursFillTurnReadyOrBrokenAndFollowAJump) {
  playmodel::CPlayModelRun run(root.wstring(), 1);
  ASSERT_TRUE(run.Ok());
  const std::int64_t t = kHour9 + kHour + 30 * 60;  // 10:30
  ASSERT_TRUE(run.Open(t, CPlayerStatus::kPlay));
  playmodel::Tick tick = Settle(run, t, kHour9, kHour9 + 3 * kHour);
  ASSERT_TRUE(Settled(tick, kHour9, kHour9 + 3 * kHour)) << Show(tick);
  EXPECT_EQ(tick.at.kind, "file");
  EXPECT_EQ(tick.at.begin, t);

  // Two hours on: 09:00 and 10:00 go, 11:00 to 13:00 are there.
  run.Jump(t + 2 * kHour);
  tick = Settle(run, t + 2 * kHour, kHour9 + 2 * kHour, kHour9 + 5 * kHour);
  EXPECT_TRUE(Settled(tick, kHour9 + 2 * kHour, kHour9 + 5 * kHour)) << Show(tick);
}

}  // namespace
