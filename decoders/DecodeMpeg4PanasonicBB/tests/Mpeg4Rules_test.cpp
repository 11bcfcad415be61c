// The visualizer's key-frame test: a frame that begins with the stream headers, or whose
// first VOP is intra-coded.
#include "DecodeMpeg4PanasonicBB/Mpeg4Rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace MyCamera {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Mpeg4Rules, KeyFrames) {
  const struct {
    const char* name;
    Bytes frame;
    bool key;
  } cases[] = {
      {"vos", {0, 0, 1, 0xB0}, true},
      {"video_object_1", {0, 0, 1, 0x01}, true},
      {"vos_and_p_vop", {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB6, 0x50}, true},
      {"i_vop", {0, 0, 1, 0xB6, 0x10, 0x60}, true},
      {"gov_and_i_vop", {0, 0, 1, 0xB3, 0x00, 0x10, 0x07, 0, 0, 1, 0xB6, 0x10}, true},
      {"i_vop_of_four_bytes", {0, 0, 1, 0xB6}, false},
      {"p_vop", {0, 0, 1, 0xB6, 0x50, 0x60}, false},
      {"i_vop_behind_junk", {0xFF, 0, 0, 1, 0xB6, 0x10}, false},
      {"three_bytes", {0, 0, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsMpeg4KeyFrame(c.frame.data(), c.frame.size()), c.key) << c.name;
  EXPECT_FALSE(IsMpeg4KeyFrame(nullptr, 8));
}

}  // namespace
}  // namespace MyCamera
