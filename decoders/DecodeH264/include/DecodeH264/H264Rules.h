// What the two H.264 libraries plug into the shared motion-visualizer frame.
#pragma once

#include "visualizer/DecoderState.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KestraLib {
class CMotionConfig;
}

namespace MyCamera {

// DecodeH264Sx: format "H264", a zero-padded copy of each frame for Visualize, key frames by
// the access-unit head scan.
const CVisualizerRules& H264SxRules();
// DecodeH264: format "H264", the frame's own bytes, key frames by IsIdrStart.
const CVisualizerRules& H264GenericRules();

// The Rebuild steps. Sx: a state whenever "sprop-parameter-sets" is not empty, configured
// with the resolution when both resolution keys exist (else 0 x 0). Generic: a state only
// when the resolution exists and the text is not empty. Null otherwise.
std::unique_ptr<IDecoderState> MakeH264SxState(const KestraLib::CMotionConfig& config);
std::unique_ptr<IDecoderState> MakeH264GenericState(const KestraLib::CMotionConfig& config);

// The key-frame tests: Sx, the head scan finds a picture and it is an IDR slice; generic,
// at least 4 bytes and IsIdrStart.
bool IsH264SxKeyFrame(const std::uint8_t* bytes, std::size_t length);
bool IsH264GenericKeyFrame(const std::uint8_t* bytes, std::size_t length);

}  // namespace MyCamera
