/*
 * Turns one JPEG still into a 24-bit picture, using a holder that pairs the accepted configuration
 * with its decoder. A configuration must be accepted before the first image; each later one
 * replaces both together.
 */
#include "jpeg/ImageVisualizer.h"

#include "KestraLib/Exception.h"

namespace MyCamera {

void CImageVisualizer::Initialize(const KestraLib::ParameterMap&, const KestraLib::CImageConfig& config) {
  SetImageConfig(config);
}

const KestraLib::CImageConfig* CImageVisualizer::GetImageConfig() const {
  if (!m_holder)
    throw KestraLib::CException_LogicError(m_rules.imageRevision, kImageVisualizerSource,
                                           m_rules.getImageConfigLine,
                                           L"SetImageConfigを実行して初期化する必要があります。");
  // Points into the holder, so the next accepted configuration leaves this pointer dangling.
  return &m_holder->GetConfig();
}

void CImageVisualizer::SetImageConfig(const KestraLib::CImageConfig& config) {
  if (config.GetFormat() != L"Jpeg")
    throw KestraLib::CException_CameraDataError(m_rules.imageRevision, kImageVisualizerSource,
                                                m_rules.setImageConfigLine, L"無効なImageConfigです。");
  // The new holder copies config before the old one is destroyed, so passing the held
  // configuration back in works.
  m_holder = std::make_unique<CJpegHolder<KestraLib::CImageConfig>>(config, m_rules.build);
}

std::unique_ptr<KestraLib::CPicture> CImageVisualizer::Visualize(std::unique_ptr<KestraLib::CBlockHandle> image) {
  if (!m_holder) GetImageConfig();  // throws: nothing to decode with yet
  const KestraLib::IBinaryBlock* block = image ? image->GetBlock() : nullptr;
  CJpegDecoder& decoder = m_holder->GetDecoder();
  // With a null slot the decoder writes into its own picture, which TakePicture then moves out
  // without copying pixels.
  if (block == nullptr || !decoder.Decode(nullptr, block->GetData(), block->GetSize()))
    ThrowDecompressFail(m_rules, m_rules.imageRevision, kImageVisualizerSource, m_rules.imageVisualizeLine);
  return KestraLib::CPicture::Create(decoder.TakePicture(), block->GetTimeStamp());
}

}  // namespace MyCamera
