#include "jpeg/MotionVisualizer.h"

#include "KestraLib/Exception.h"

namespace MyCamera {

void CMotionVisualizer::Initialize(const KestraLib::ParameterMap&, const KestraLib::CMotionConfig& config) {
  if (m_rules.initializeChecksFormat)
    SetMotionConfig(config);
  else
    m_holder = std::make_unique<CJpegHolder<KestraLib::CMotionConfig>>(config, m_rules.build);
}

const KestraLib::CMotionConfig* CMotionVisualizer::GetMotionConfig() const {
  if (!m_holder)
    throw KestraLib::CException_LogicError(m_rules.motionRevision, kMotionVisualizerSource,
                                           m_rules.getMotionConfigLine,
                                           L"SetMotionConfigを実行して初期化する必要があります。");
  return &m_holder->GetConfig();
}

void CMotionVisualizer::SetMotionConfig(const KestraLib::CMotionConfig& config) {
  // An empty configuration is refused before any key is read.
  if (!config.IsValid() || config.GetFormat() != L"MJpeg")
    throw KestraLib::CException_CameraDataError(m_rules.motionRevision, kMotionVisualizerSource,
                                                m_rules.setMotionConfigLine,
                                                L"受け入れられないmotionConfigが指定されました。");
  m_holder = std::make_unique<CJpegHolder<KestraLib::CMotionConfig>>(config, m_rules.build);
}

std::unique_ptr<KestraLib::CPicture> CMotionVisualizer::Visualize(std::unique_ptr<KestraLib::CBinary> frame) {
  if (!m_holder) GetMotionConfig();  // throws: nothing to decode with yet
  CJpegDecoder& decoder = m_holder->GetDecoder();
  if (!frame || !decoder.Decode(nullptr, frame->GetData(), frame->GetSize()))
    ThrowDecompressFail(m_rules, m_rules.motionRevision, kMotionVisualizerSource, m_rules.motionVisualizeLine);
  return KestraLib::CPicture::Create(decoder.TakePicture(), frame->GetTimeStamp());
}

void CMotionVisualizer::ReleaseImage(void*& image) {
  delete static_cast<KestraLib::CMotionConfig*>(image);
  image = nullptr;
}

bool CMotionVisualizer::VisualizeInto(std::unique_ptr<KestraLib::CPicture>& picture,
                                      std::unique_ptr<KestraLib::CBinary> frame) {
  if (!m_holder) GetMotionConfig();  // throws: nothing to decode with yet
  CJpegDecoder& decoder = m_holder->GetDecoder();
  platform::CImage* slot = picture ? &picture->GetImage() : nullptr;
  if (!frame || !decoder.Decode(slot, frame->GetData(), frame->GetSize()))
    ThrowDecompressFail(m_rules, m_rules.motionRevision, kMotionVisualizerSource,
                        picture ? m_rules.visualizeIntoPictureLine : m_rules.visualizeIntoNewLine);
  if (!picture) {
    picture = KestraLib::CPicture::Create(decoder.TakePicture(), frame->GetTimeStamp());
    return true;
  }
  // A caller picture that could not take the rows in place (another size, or DecodeRecorded,
  // which always decodes into its own picture) gets the new picture, so that it shows this
  // frame.
  if (decoder.DecodedIntoOwnPicture()) picture->GetImage() = decoder.TakePicture();
  if (&picture->GetTimeStamp() != &frame->GetTimeStamp()) picture->SetTimeStamp(frame->GetTimeStamp());
  return true;
}

}  // namespace MyCamera
