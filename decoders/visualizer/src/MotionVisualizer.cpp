/*
 * Carries frames from the caller to a library's decoder state and hands back pictures or JPEGs.
 * SetMotionConfig must come first: it builds a holder with a configuration copy and, if the
 * configuration suffices, a decoder state, which the decoding calls then share. Visualize makes a
 * new picture for each decoded frame, ToJpeg builds on it, and VisualizeInto and VisualizeDeferred
 * both run through DecodeInto. The rules object is held by reference and must outlive the
 * visualizer.
 */
#include "visualizer/MotionVisualizer.h"

#include "KestraLib/Exception.h"
#include "visualizer/JpegEncoder.h"

#include <cstring>
#include <optional>
#include <vector>

namespace MyCamera {

CDecoderHolder::CDecoderHolder(const KestraLib::CMotionConfig& config, const CVisualizerRules& rules)
    : m_rules(rules), m_config(config) {
  Rebuild();
}

CDecoderHolder::~CDecoderHolder() { m_state.reset(); }

void CDecoderHolder::Rebuild() {
  // The old state is destroyed only after the new one exists, so a null answer or an exception
  // from makeDecoderState leaves it in use.
  if (std::unique_ptr<IDecoderState> state = m_rules.makeDecoderState(m_config))
    m_state = std::move(state);
}

CMotionVisualizer::CMotionVisualizer(const CVisualizerRules& rules) : m_rules(rules) {
  if (m_rules.debugOutput) m_rules.debugOutput("CMotionVisualizer::CMotionVisualizer\n");
}

CMotionVisualizer::~CMotionVisualizer() {
  if (m_rules.debugOutput) m_rules.debugOutput("CMotionVisualizer::~CMotionVisualizer\n");
}

void CMotionVisualizer::Initialize(const KestraLib::ParameterMap&, const KestraLib::CMotionConfig& config) {
  SetMotionConfig(config);
}

const KestraLib::CMotionConfig* CMotionVisualizer::GetMotionConfig() const {
  return m_holder ? &m_holder->GetConfig() : nullptr;
}

void CMotionVisualizer::SetMotionConfig(const KestraLib::CMotionConfig& config) {
  if (config.GetFormat() != m_rules.formatWord)
    throw KestraLib::CException_CameraDataError(m_rules.revision, kMotionVisualizerSource,
                                                m_rules.badMotionConfigLine, L"Bad MotionConfig.");
  // The new holder starts without a state. If the configuration does not suffice for one, the old
  // state is still dropped here and decoding throws until a later configuration or Reset succeeds;
  // Reset alone would have kept it.
  auto holder = std::make_unique<CDecoderHolder>(config, m_rules);
  m_holder = std::move(holder);
}

void CMotionVisualizer::Reset() {
  if (m_holder) m_holder->Rebuild();
}

IDecoderState& CMotionVisualizer::RequireDecoderState(int line) const {
  // A missing holder and a holder without a state end in the same exception; the line passed in
  // tells the calling methods apart.
  IDecoderState* state = m_holder ? m_holder->GetDecoderState() : nullptr;
  if (state == nullptr)
    throw KestraLib::CException_UserDataError(m_rules.revision, kMotionVisualizerSource, line,
                                              L"Resolution Unknown.");
  return *state;
}

std::unique_ptr<KestraLib::CPicture> CMotionVisualizer::Visualize(std::unique_ptr<KestraLib::CBinary> frame) {
  // Checked before the frame, so without a decoder state even a null or empty frame throws instead
  // of giving null.
  IDecoderState& state = RequireDecoderState(m_rules.visualizeResolutionLine);
  if (!frame || frame->GetSize() == 0) return nullptr;
  platform::CImage slot;
  bool decoded;
  if (m_rules.visualizePadding > 0) {
    // The vector starts zeroed, so the bytes behind the copy are the padding. A frame of 1000
    // bytes with a padding of 64 takes 1064 bytes, but Decode is told 1000.
    std::vector<std::uint8_t> padded(frame->GetSize() + m_rules.visualizePadding);
    std::memcpy(padded.data(), frame->GetData(), frame->GetSize());
    decoded = state.Decode(padded.data(), frame->GetSize(), slot);
  } else {
    decoded = state.Decode(frame->GetData(), frame->GetSize(), slot);
  }
  if (!decoded) return nullptr;
  return KestraLib::CPicture::Create(std::move(slot), frame->GetTimeStamp());
}

void CMotionVisualizer::ReleaseImage(void*&) {}

std::unique_ptr<KestraLib::CBinary> CMotionVisualizer::ToJpeg(std::unique_ptr<KestraLib::CBinary> frame) {
  std::optional<KestraLib::CTimeStamp> time;
  // The time stamp is copied out first because the frame is moved into Visualize and is gone when
  // the JPEG is made.
  if (frame) time.emplace(frame->GetTimeStamp());
  const std::unique_ptr<KestraLib::CPicture> picture = Visualize(std::move(frame));
  if (!picture || picture->GetImage().IsNull()) return nullptr;
  // The optional is set here: a null frame gives no picture and has returned above.
  return PictureToJpegFrame(picture->GetImage(), *time);
}

bool CMotionVisualizer::IsKeyFrame(const KestraLib::CBinary& frame) {
  return m_rules.isKeyFrame(frame.GetData(), frame.GetSize());
}

bool CMotionVisualizer::VisualizeInto(std::unique_ptr<KestraLib::CPicture>& picture,
                                      std::unique_ptr<KestraLib::CBinary> frame) {
  return DecodeInto(picture, std::move(frame), nullptr);
}

bool CMotionVisualizer::VisualizeDeferred(std::unique_ptr<KestraLib::CPicture>& picture,
                                          std::unique_ptr<KestraLib::CBinary> frame,
                                          KestraLib::PictureConversionPtr& conversion) {
  return DecodeInto(picture, std::move(frame), &conversion);
}

bool CMotionVisualizer::DecodeInto(std::unique_ptr<KestraLib::CPicture>& picture,
                                   std::unique_ptr<KestraLib::CBinary> frame,
                                   KestraLib::PictureConversionPtr* conversion) {
  IDecoderState& state = RequireDecoderState(m_rules.visualizeIntoResolutionLine);
  if (!frame || frame->GetSize() == 0) return false;
  // Both branches read the frame's bytes in place; the frame is owned by this call and lives until
  // decoding ends.
  const auto decode = [&](platform::CImage& slot) {
    return conversion ? state.DecodeDeferred(frame->GetData(), frame->GetSize(), slot, *conversion)
                      : state.Decode(frame->GetData(), frame->GetSize(), slot);
  };
  if (picture) {
    // Decoding goes straight into the caller's image. When the frame is not used, the picture
    // keeps its old time stamp.
    if (!decode(picture->GetImage())) return false;
    picture->SetTimeStamp(frame->GetTimeStamp());
    return true;
  }
  platform::CImage slot;
  if (!decode(slot)) return false;
  // Stored only after success, so an empty holder stays empty on false or an exception. In the
  // deferred case the image has its memory but its pixels come later, through ConvertInto.
  picture = KestraLib::CPicture::Create(std::move(slot), frame->GetTimeStamp());
  return true;
}

KestraLib::IMotionVisualizer* NewMotionVisualizer(const CVisualizerRules& rules) noexcept {
  // The function is noexcept, so an escaping exception would end the program; every failure
  // becomes null.
  try {
    return new CMotionVisualizer(rules);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace MyCamera
