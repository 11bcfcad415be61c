/*
 * Builds the decoding plug-ins of one camera model from two folders, a model XML name and a text
 * map, then runs compressed frames through them. Create has to succeed first: until then there is
 * no plug-in to call, and the decoding methods return false. Both picture methods end in Decode,
 * which copies the caller's bytes, asks the visualizer about the key frame and picks one of three
 * calls to make the picture. Audio takes a separate path through the wavelizer. What the plug-ins
 * throw is caught here and becomes false or an empty text.
 */
#include "recordstore/CRecordDecoderSet.h"

#include "KestraLib/CameraConfigSet.h"
#include "KestraLib/CameraFactory.h"
#include "KestraLib/HostConfig.h"
#include "KestraLib/KeyValueList.h"

CRecordDecoderSet::CRecordDecoderSet(std::wstring libraryFolder, std::wstring modelFolder,
                                     KestraLib::TextMap config, std::wstring modelXmlName)
    : m_libraryFolder(std::move(libraryFolder)),
      m_modelFolder(std::move(modelFolder)),
      m_modelXmlName(std::move(modelXmlName)),
      m_config(std::move(config)) {}

// The plug-ins go before the factory that made them.
CRecordDecoderSet::~CRecordDecoderSet() {
  m_wavelizer.reset();
  // This points into the object that m_visualizer owns, so it must not outlive it.
  m_ex = nullptr;
  m_visualizer.reset();
  m_factory.reset();
}

// Everything is made in locals and moved into the members at the end, so a failure on the way
// leaves the members as they were.
bool CRecordDecoderSet::Create(bool withAudio) {
  try {
    const KestraLib::CModelConfig model(m_modelXmlName);
    // The block's keys carry no prefix ("Format", "Resolution", "DecodeParam.<name>"...).
    const KestraLib::CMotionConfig motion = KestraLib::CMotionConfig::FromPrefixedKeys(L"", m_config);
    const KestraLib::CCameraConfigSet configs(
        model, KestraLib::CKeyValueList(), motion, KestraLib::CImageConfig(),
        KestraLib::CAudioConfig(), KestraLib::CKeyValueList(), KestraLib::CAudioOutConfig(),
        KestraLib::CEventMotionConfig(), KestraLib::CKeyValueList());
    const KestraLib::CPathConfig paths(m_libraryFolder, m_modelFolder);
    auto factory = KestraLib::CCameraFactory::Create(paths, configs);
    std::shared_ptr<KestraLib::IMotionVisualizer> visualizer = factory->CreateMotionVisualizer();
    if (!visualizer) return false;
    KestraLib::IMotionVisualizerEx* ex = nullptr;
    // The cast alone is not enough: a visualizer may have the Ex interface and still answer no to
    // IsEx. Then m_ex stays null and Decode takes the plain route.
    if (auto* view = dynamic_cast<KestraLib::IMotionVisualizerEx*>(visualizer.get());
        view && view->IsEx())
      ex = view;
    std::shared_ptr<KestraLib::IAudioWavelizer> wavelizer;
    // Once audio is asked for, a missing wavelizer fails the whole set, though the visualizer was
    // made.
    if (withAudio) {
      wavelizer = factory->CreateAudioWavelizer();
      if (!wavelizer) return false;
    }
    m_factory = std::move(factory);
    m_visualizer = std::move(visualizer);
    m_ex = ex;
    m_wavelizer = std::move(wavelizer);
    return true;
  } catch (...) {
    return false;
  }
}

// The result says whether the frame was handled, produced whether it gave a picture: true with
// produced false is a normal outcome.
bool CRecordDecoderSet::Decode(bool ex, std::unique_ptr<KestraLib::CPicture>& picture,
                               bool& produced, bool& key, const std::uint8_t* bytes,
                               std::uint32_t size, bool iFrame,
                               KestraLib::PictureConversionPtr* conversion) {
  produced = false;
  key = false;
  if (!bytes || size == 0 || !m_visualizer) return false;
  try {
    auto frame = KestraLib::CBinary::FromBlock(KestraLib::CBinaryBlockAlloc::CreateCopyNow(bytes, size));
    // Asked before the frame is moved into a visualizer call below. If that call throws, key keeps
    // this answer.
    key = m_visualizer->IsKeyFrame(*frame);
    // With iFrame set, other frames count as handled but never reach the decoding calls.
    if (iFrame && !key) return true;
    // Without m_ex even an Ex caller falls through to the plain call, which leaves conversion
    // untouched and replaces picture, with null if there is none.
    if (ex && m_ex && conversion) {
      produced = m_ex->VisualizeDeferred(picture, std::move(frame), *conversion);
    } else if (ex && m_ex) {
      produced = m_ex->VisualizeInto(picture, std::move(frame));
    } else {
      picture = m_visualizer->Visualize(std::move(frame));
      produced = picture != nullptr;
    }
    return true;
  } catch (...) {
    produced = false;
    return false;
  }
}

bool CRecordDecoderSet::DecodeFrame(std::unique_ptr<KestraLib::CPicture>& picture, bool& produced,
                                    bool& key, const std::uint8_t* bytes, std::uint32_t size,
                                    bool iFrame) {
  return Decode(false, picture, produced, key, bytes, size, iFrame, nullptr);
}

bool CRecordDecoderSet::DecodeFrameEx(std::unique_ptr<KestraLib::CPicture>& picture,
                                      bool& produced, bool& key, const std::uint8_t* bytes,
                                      std::uint32_t size, bool iFrame,
                                      KestraLib::PictureConversionPtr* conversion) {
  return Decode(true, picture, produced, key, bytes, size, iFrame, conversion);
}

// False also stands for empty input, a missing visualizer or an exception.
bool CRecordDecoderSet::IsKeyFrame(const std::uint8_t* bytes, std::uint32_t size) {
  if (!bytes || size == 0 || !m_visualizer) return false;
  try {
    const auto frame = KestraLib::CBinary::FromBlock(KestraLib::CBinaryBlockAlloc::CreateCopyNow(bytes, size));
    return m_visualizer->IsKeyFrame(*frame);
  } catch (...) {
    return false;
  }
}

bool CRecordDecoderSet::Reset() {
  if (!m_visualizer) return false;
  try {
    m_visualizer->Reset();
    return true;
  } catch (...) {
    return false;
  }
}

// Unlike in Decode, no output is a failure here: a null block returns false.
bool CRecordDecoderSet::DecodeAudioBlock(std::unique_ptr<KestraLib::CBlockHandle>& block,
                                         const std::uint8_t* bytes, std::uint32_t size) {
  if (!m_wavelizer || !bytes || size == 0) return false;
  try {
    auto frame = KestraLib::CBinary::FromBlock(KestraLib::CBinaryBlockAlloc::CreateCopyNow(bytes, size));
    block = m_wavelizer->Convert(std::move(frame));
    return block != nullptr;
  } catch (...) {
    return false;
  }
}

std::wstring CRecordDecoderSet::GetAudioFormat() const {
  if (!m_wavelizer) return {};
  try {
    const KestraLib::CAudioConfig* config = m_wavelizer->GetAudioConfig();
    return config ? config->GetFormat() : std::wstring();
  } catch (...) {
    return {};
  }
}
