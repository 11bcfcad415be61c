// What the MPEG-4 visualizer libraries (DecodeMpeg4PanasonicBB and DecodeMpeg4, one code)
// plug into the shared motion-visualizer frame.
#pragma once

#include "visualizer/DecoderState.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KestraLib {
class CMotionConfig;
}

namespace MyCamera {

// Format "Mpeg4", the frame's own bytes, key frames by the header and intra tests, and the
// creation and destruction texts on the debug output.
const CVisualizerRules& Mpeg4Rules();

// The Rebuild step: a state of the configured resolution with the "sequence_header" and
// "gov_header" decode parameters when both resolution keys exist; null otherwise.
std::unique_ptr<IDecoderState> MakeMpeg4State(const KestraLib::CMotionConfig& config);

// IsMpeg4HeaderStart or IsMpeg4IntraFrame.
bool IsMpeg4KeyFrame(const std::uint8_t* bytes, std::size_t length);

}  // namespace MyCamera
