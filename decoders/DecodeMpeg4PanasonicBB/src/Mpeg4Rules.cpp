/*
 * Supplies the shared visualizer frame with what is specific to MPEG-4. Mpeg4Rules hands out one
 * table holding the format name, the state maker and the key-frame test; the state maker reads the
 * size and header texts from the configuration and returns a configured CDecoderMpeg4 that has no
 * codec yet.
 */
#include "DecodeMpeg4PanasonicBB/Mpeg4Rules.h"

#include "DecodeMpeg4PanasonicBB/DecoderMpeg4.h"
#include "media/Mpeg4Frame.h"
#include "KestraLib/MediaConfig.h"
#include "platform/text.h"
#include "platform/trace.h"

#include <string>

namespace MyCamera {

namespace {

// A decode parameter in the ANSI code page; empty when absent.
std::string DecodeParam(const KestraLib::TextMap& params, const wchar_t* name) {
  const auto it = params.find(name);
  return it == params.end() ? std::string() : platform::WideToCp932(it->second);
}

}  // namespace

std::unique_ptr<IDecoderState> MakeMpeg4State(const KestraLib::CMotionConfig& config) {
  // Null tells the caller that there is no size to decode to; the module tests see this as
  // "Resolution Unknown.".
  if (!config.HasResolution()) return nullptr;
  KestraLib::TextMap params;
  config.GetDecodeParams(params, L"");
  auto state = std::make_unique<CDecoderMpeg4>();
  state->Configure(config.GetResolutionWidth(), config.GetResolutionHeight(),
                   DecodeParam(params, L"sequence_header"), DecodeParam(params, L"gov_header"));
  return state;
}

bool IsMpeg4KeyFrame(const std::uint8_t* bytes, std::size_t length) {
  return IsMpeg4HeaderStart(bytes, length) || IsMpeg4IntraFrame(bytes, length);
}

const CVisualizerRules& Mpeg4Rules() {
  static const CVisualizerRules rules{L"Mpeg4", "$Rev: 1312 $", 121, 149, 245, 0,
                                      &MakeMpeg4State, &IsMpeg4KeyFrame,
                                      [](const char* text) { platform::OutputDebugString(text); }};
  return rules;
}

}  // namespace MyCamera
