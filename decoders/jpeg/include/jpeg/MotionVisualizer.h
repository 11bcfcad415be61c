// MyCamera::CMotionVisualizer of the JPEG libraries: motion-JPEG streams (motion format
// "MJpeg"), every frame one complete JPEG picture. Unlike the video visualizers it has no
// decoder state to start: every frame decodes on its own, is a key frame, and already is its
// own JPEG.
#pragma once

#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "jpeg/JpegHolder.h"
#include "jpeg/JpegRules.h"

#include <memory>

namespace MyCamera {

class CMotionVisualizer final : public KestraLib::IMotionVisualizerEx {
 public:
  // No holder until the first accepted configuration.
  explicit CMotionVisualizer(const CJpegRules& rules) : m_rules(rules) {}
  ~CMotionVisualizer() override = default;

  // Ignores the parameters. DecodeJpeg: SetMotionConfig(config); DecodeRecorded: a new holder
  // from the configuration as it is.
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CMotionConfig& config) override;
  // The held configuration; a logic error before any was accepted.
  const KestraLib::CMotionConfig* GetMotionConfig() const override;
  // The configuration must hold a value and Motion.Format must be "MJpeg" exactly (a camera
  // data error otherwise, the old holder stays); then a new holder replaces the old one.
  void SetMotionConfig(const KestraLib::CMotionConfig& config) override;
  // Nothing to reset: every frame decodes on its own.
  void Reset() override {}
  // The frame's picture with the frame's time stamp, never null; "decompressJpeg fail." when
  // it cannot be decoded. libjpeg's errors pass through.
  std::unique_ptr<KestraLib::CPicture> Visualize(std::unique_ptr<KestraLib::CBinary> frame) override;
  // Destroys the motion configuration (made by this library) that image points at and sets
  // image to null.
  void ReleaseImage(void*& image) override;
  // The frame itself: it already is a JPEG picture.
  std::unique_ptr<KestraLib::CBinary> ToJpeg(std::unique_ptr<KestraLib::CBinary> frame) override {
    return frame;
  }
  bool IsKeyFrame(const KestraLib::CBinary&) override { return true; }
  bool IsEx() const override { return true; }
  // Decodes the frame into the caller's picture (in place when its image has the frame's size,
  // else the image is replaced by the new picture) and sets its time stamp, or stores a new
  // picture in a null holder. True, or "decompressJpeg fail." when it cannot be decoded.
  bool VisualizeInto(std::unique_ptr<KestraLib::CPicture>& picture,
                     std::unique_ptr<KestraLib::CBinary> frame) override;

  const CJpegHolder<KestraLib::CMotionConfig>* GetHolder() const { return m_holder.get(); }

 private:
  const CJpegRules& m_rules;
  std::unique_ptr<CJpegHolder<KestraLib::CMotionConfig>> m_holder;
};

}  // namespace MyCamera
