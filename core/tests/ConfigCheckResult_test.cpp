// The check result: its three builders, and the release of a held result when another is
// stored into its holder.
#include "KestraLib/ConfigCheckResult.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>

namespace {

using KestraLib::CConfigCheckResult;

TEST(ConfigCheckResult, Builders) {
  EXPECT_EQ(CConfigCheckResult::Make(1, 2, 3, 4, 5, 6, 7).Values(), (std::array<int, 7>{1, 2, 3, 4, 5, 6, 7}));
  // The short form fills the first three slots and leaves the other four at 0.
  EXPECT_EQ(CConfigCheckResult::Make(1, 2, 3).Values(), (std::array<int, 7>{1, 2, 3, 0, 0, 0, 0}));
  // The fourth argument goes to the last slot, index 6, so indexes 3 to 5 stay 0.
  EXPECT_EQ(CConfigCheckResult::MakeWithControl(1, 2, 3, 7).Values(), (std::array<int, 7>{1, 2, 3, 0, 0, 0, 7}));
  const CConfigCheckResult empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Get(CConfigCheckResult::kAccess), 0);
  // Index 7 is one past the last slot, and Get answers 0 for it.
  EXPECT_EQ(CConfigCheckResult::Make(1, 2, 3).Get(7), 0);
}

TEST(ConfigCheckResult, StoringReleasesTheHeldResult) {
  const auto before = KestraLib::GetPartCounts();
  {
    CConfigCheckResult holder = CConfigCheckResult::Make(1, 1, 1);
    holder = CConfigCheckResult::Make(2, 2, 2);
    // The assignment itself must release the first result, before the holder's scope ends.
    EXPECT_EQ(KestraLib::GetPartCounts().released - before.released, 1u);
    CConfigCheckResult moved(std::move(holder));
    EXPECT_TRUE(holder.IsEmpty());
    EXPECT_EQ(moved.Get(CConfigCheckResult::kModel), 2);
  }
  const auto after = KestraLib::GetPartCounts();
  EXPECT_EQ(after.made - before.made, 2u);
  // The moved-from holder has nothing left to release, so leaving the scope adds one release: 1 +
  // 1 = 2.
  EXPECT_EQ(after.released - before.released, 2u);
}

}  // namespace
