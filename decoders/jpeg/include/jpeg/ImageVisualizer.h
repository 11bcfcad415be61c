// MyCamera::CImageVisualizer: still images of the image format "Jpeg" to 24-bit pictures.
#pragma once

#include "KestraLib/Decoder.h"
#include "KestraLib/MediaConfig.h"
#include "jpeg/JpegHolder.h"
#include "jpeg/JpegRules.h"

#include <memory>

namespace MyCamera {

class CImageVisualizer final : public KestraLib::IImageVisualizer {
 public:
  // No holder until the first accepted configuration.
  explicit CImageVisualizer(const CJpegRules& rules) : m_rules(rules) {}
  ~CImageVisualizer() override = default;

  // Ignores the parameters; SetImageConfig(config).
  void Initialize(const KestraLib::ParameterMap& parameters, const KestraLib::CImageConfig& config) override;
  // The held configuration; a logic error before any was accepted.
  const KestraLib::CImageConfig* GetImageConfig() const override;
  // Image.Format must be "Jpeg" exactly (a camera data error otherwise, the old holder stays);
  // then a new holder replaces the old one.
  void SetImageConfig(const KestraLib::CImageConfig& config) override;
  // The picture of the image, with the block's time stamp; "decompressJpeg fail." when it
  // cannot be decoded. libjpeg's errors pass through.
  std::unique_ptr<KestraLib::CPicture> Visualize(std::unique_ptr<KestraLib::CBlockHandle> image) override;

  const CJpegHolder<KestraLib::CImageConfig>* GetHolder() const { return m_holder.get(); }

 private:
  const CJpegRules& m_rules;
  std::unique_ptr<CJpegHolder<KestraLib::CImageConfig>> m_holder;
};

}  // namespace MyCamera
