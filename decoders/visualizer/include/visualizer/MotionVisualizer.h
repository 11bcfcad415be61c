// The class every motion-visualizer library implements behind KestraLib::IMotionVisualizerEx:
// the exports make one MyCamera::CMotionVisualizer with the library's CVisualizerRules
// (DecoderState.h); the library's decoder state does the codec work.
//
//   KESTRA_EXPORT_C KestraLib::IMotionVisualizer* CreateMotionVisualizer() {
//     return MyCamera::NewMotionVisualizer(MyCamera::H264SxRules());
//   }
//   KESTRA_EXPORT_C void DeleteMotionVisualizer(KestraLib::IMotionVisualizer* object) {
//     delete object;
//   }
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "visualizer/DecoderState.h"

#include <memory>

namespace MyCamera {

// Source of the frame's exceptions.
inline constexpr char kMotionVisualizerSource[] = "MotionVisualizer";

// A private copy of the configuration and the decoder state built from it (null while the
// configuration does not allow one).
class CDecoderHolder {
 public:
  // Copies the configuration, then runs Rebuild.
  CDecoderHolder(const KestraLib::CMotionConfig& config, const CVisualizerRules& rules);
  CDecoderHolder(const CDecoderHolder&) = delete;
  CDecoderHolder& operator=(const CDecoderHolder&) = delete;
  // Destroys the decoder state, then the configuration copy.
  ~CDecoderHolder();

  // Replaces the decoder state by a new one when the configuration's decode parameters
  // suffice; otherwise keeps the state it has.
  void Rebuild();

  const KestraLib::CMotionConfig& GetConfig() const { return m_config; }
  IDecoderState* GetDecoderState() const { return m_state.get(); }

 private:
  const CVisualizerRules& m_rules;
  KestraLib::CMotionConfig m_config;
  std::unique_ptr<IDecoderState> m_state;
};

class CMotionVisualizer final : public KestraLib::IMotionVisualizerEx {
 public:
  // No holder until the first successful SetMotionConfig.
  explicit CMotionVisualizer(const CVisualizerRules& rules);
  ~CMotionVisualizer() override;

  // Ignores the parameters; SetMotionConfig(config).
  void Initialize(const KestraLib::ParameterMap& parameters,
                  const KestraLib::CMotionConfig& config) override;
  // The holder's configuration copy; null before the first SetMotionConfig.
  const KestraLib::CMotionConfig* GetMotionConfig() const override;
  // Motion.Format must be the library's word ("Bad MotionConfig." otherwise, object unchanged);
  // then a new holder replaces the old one. If building it throws, the old one stays.
  void SetMotionConfig(const KestraLib::CMotionConfig& config) override;
  // Rebuilds the held decoder state; nothing without a holder.
  void Reset() override;
  // "Resolution Unknown." without a decoder state; null for an empty frame or one the decoder
  // does not use yet; else the picture with the frame's time stamp.
  std::unique_ptr<KestraLib::CPicture> Visualize(std::unique_ptr<KestraLib::CBinary> frame) override;
  // Does nothing; the argument is left alone.
  void ReleaseImage(void*& image) override;
  // Visualize, then the picture as JPEG in a frame with the frame's time stamp; null when no
  // picture came out or it cannot be encoded.
  std::unique_ptr<KestraLib::CBinary> ToJpeg(std::unique_ptr<KestraLib::CBinary> frame) override;
  bool IsKeyFrame(const KestraLib::CBinary& frame) override;
  bool IsEx() const override { return true; }
  // Decodes into the caller's picture (its image replaced only when the size differs, its time
  // stamp set on success) or, when the holder is null, into a new picture stored there.
  bool VisualizeInto(std::unique_ptr<KestraLib::CPicture>& picture,
                     std::unique_ptr<KestraLib::CBinary> frame) override;
  // VisualizeInto with the decoder state's DecodeDeferred.
  bool VisualizeDeferred(std::unique_ptr<KestraLib::CPicture>& picture,
                         std::unique_ptr<KestraLib::CBinary> frame,
                         KestraLib::PictureConversionPtr& conversion) override;

  const CDecoderHolder* GetHolder() const { return m_holder.get(); }

 private:
  IDecoderState& RequireDecoderState(int line) const;
  // VisualizeInto, deferring the conversion to conversion when it is given.
  bool DecodeInto(std::unique_ptr<KestraLib::CPicture>& picture, std::unique_ptr<KestraLib::CBinary> frame,
                  KestraLib::PictureConversionPtr* conversion);

  const CVisualizerRules& m_rules;
  std::unique_ptr<CDecoderHolder> m_holder;
};

// What a library's CreateMotionVisualizer export returns: a new visualizer with its rules, or
// null when the memory cannot be had.
KestraLib::IMotionVisualizer* NewMotionVisualizer(const CVisualizerRules& rules) noexcept;

}  // namespace MyCamera
