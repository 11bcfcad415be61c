/*
 * Builds the two constant rule tables, one per decoder build, from which a visualizer learns how
 * to make its decoder state and recognise a key frame. The maker functions read the sprop text
 * from the configuration, return null when something they require is absent, and otherwise hand
 * back a CDecoderH264 that is already configured. The key frame functions look at raw frame bytes
 * alone and need no decoder state.
 */
#include "DecodeH264/H264Rules.h"

#include "DecodeH264/DecoderH264.h"
#include "KestraLib/MediaConfig.h"
#include "media/h264.h"
#include "platform/text.h"

namespace MyCamera {

namespace {

const char kMotionVisualizerRevision[] = "$Rev: 281 $";

// The decode parameter that carries the parameter sets, in the ANSI code page.
std::string SpropOf(const KestraLib::CMotionConfig& config) {
  KestraLib::TextMap params;
  config.GetDecodeParams(params, L"");
  const auto it = params.find(L"sprop-parameter-sets");
  return it == params.end() ? std::string() : platform::WideToCp932(it->second);
}

std::unique_ptr<IDecoderState> MakeState(H264Build build, int width, int height,
                                         const std::string& sprop) {
  auto state = std::make_unique<CDecoderH264>(build);
  state->Configure(width, height, sprop);
  return state;
}

}  // namespace

std::unique_ptr<IDecoderState> MakeH264SxState(const KestraLib::CMotionConfig& config) {
  const std::string sprop = SpropOf(config);
  if (sprop.empty()) return nullptr;
  // A missing resolution is no refusal here: the decoder is configured with 0 x 0 and takes the
  // codec's size at its first key frame.
  const bool sized = config.HasResolution();
  return MakeState(H264Build::kSx, sized ? config.GetResolutionWidth() : 0,
                   sized ? config.GetResolutionHeight() : 0, sprop);
}

std::unique_ptr<IDecoderState> MakeH264GenericState(const KestraLib::CMotionConfig& config) {
  if (!config.HasResolution()) return nullptr;
  const std::string sprop = SpropOf(config);
  if (sprop.empty()) return nullptr;
  return MakeState(H264Build::kGeneric, config.GetResolutionWidth(), config.GetResolutionHeight(),
                   sprop);
}

bool IsH264SxKeyFrame(const std::uint8_t* bytes, std::size_t length) {
  H264AccessUnitInfo info;
  return ScanH264AccessUnitHead(bytes, length, info) && info.pictureCode == kH264IdrPicture;
}

bool IsH264GenericKeyFrame(const std::uint8_t* bytes, std::size_t length) {
  // The length is tested first because IsIdrStart gets no length and needs four bytes.
  return length >= 4 && IsIdrStart(bytes);
}

const CVisualizerRules& H264SxRules() {
  // 127, 150 and 265 are reported as exception lines: for a rejected format, for Visualize or
  // ToJpeg without a state, and for VisualizeInto without one.
  static const CVisualizerRules rules{L"H264", kMotionVisualizerRevision, 127, 150, 265, 4,
                                      &MakeH264SxState, &IsH264SxKeyFrame};
  return rules;
}

const CVisualizerRules& H264GenericRules() {
  static const CVisualizerRules rules{L"H264", kMotionVisualizerRevision, 117, 140, 237, 0,
                                      &MakeH264GenericState, &IsH264GenericKeyFrame};
  return rules;
}

}  // namespace MyCamera
