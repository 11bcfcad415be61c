// What each H.264 build's rules make the shared frame hand its decoder: the Sx build a copy of
// each frame with four zero bytes after it, the generic build the frame's own bytes. (How the
// frame follows a rule: decoders/visualizer/tests.)
#include "DecodeH264/H264Rules.h"

#include "KestraLib/MediaConfig.h"
#include "visualizer/MotionVisualizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace MyCamera {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct CSeen {
  const std::uint8_t* bytes = nullptr;
  Bytes data;
  Bytes tail;
  std::size_t tailToRead = 0;
};
CSeen g_seen;

class CRecordingState final : public IDecoderState {
 public:
  bool Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage&) override {
    g_seen.bytes = bytes;
    g_seen.data.assign(bytes, bytes + length);
    g_seen.tail.assign(bytes + length, bytes + length + g_seen.tailToRead);
    return false;
  }
};

std::unique_ptr<IDecoderState> MakeRecordingState(const KestraLib::CMotionConfig&) {
  return std::make_unique<CRecordingState>();
}

TEST(H264Rules, sx_frames_reach_the_decoder_with_four_zero_bytes_after_them) {
  const Bytes bytes = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 0x88};
  for (const bool sx : {true, false}) {
    SCOPED_TRACE(sx ? "Sx" : "generic");
    CVisualizerRules rules = sx ? H264SxRules() : H264GenericRules();
    rules.makeDecoderState = &MakeRecordingState;
    CMotionVisualizer visualizer(rules);
    visualizer.Initialize({}, KestraLib::CMotionConfig(L"H264", L"RTP", L"30", 64, 48));
    g_seen = CSeen{};
    g_seen.tailToRead = sx ? 4 : 0;  // reading past the copy would be caught by the sanitizer build
    auto frame = KestraLib::CBinary::FromBlock(KestraLib::CBinaryBlockAlloc::CreateCopy(
        bytes.data(), static_cast<std::uint32_t>(bytes.size()), KestraLib::CTimeStamp(1700000000, 0)));
    const std::uint8_t* own = frame->GetData();
    EXPECT_EQ(visualizer.Visualize(std::move(frame)), nullptr);
    EXPECT_EQ(g_seen.data, bytes);
    if (sx) {
      EXPECT_NE(g_seen.bytes, own);
      EXPECT_EQ(g_seen.tail, Bytes(4, 0));
    } else {
      EXPECT_EQ(g_seen.bytes, own);
    }
  }
}

}  // namespace
}  // namespace MyCamera
