/*
 * Turns MPEG-4 frames into pictures with a codec that exists only once decoding has started.
 * Configure drops the codec and stores the size and the header prefix; Decode then waits for a
 * frame that can start, builds a padded input, creates and initialises the codec, and from then on
 * passes frames straight to it. Both paths end in GetFrame and ConvertOrDefer, which fills the
 * slot or, when DecodeDeferred has set m_defer, leaves a conversion for the caller.
 */
#include "DecodeMpeg4PanasonicBB/DecoderMpeg4.h"

#include "media/Mpeg4Frame.h"
#include "DecodeMpeg4PanasonicBB/Mpeg4Status.h"
#include "media/base64.h"
#include "visualizer/BgrConversion.h"

#include <algorithm>
#include <cstring>

namespace MyCamera {

CDecoderMpeg4::CDecoderMpeg4(CodecFactory factory) : m_factory(std::move(factory)) {
  if (!m_factory) m_factory = [] { return std::make_unique<CAvMpeg4Codec>(); };
}

CDecoderMpeg4::~CDecoderMpeg4() = default;

void CDecoderMpeg4::Configure(int width, int height, const std::string& sequenceHeader,
                              const std::string& govHeader) {
  // Dropping the codec sends the next Decode back through the start test, with the new size and
  // prefix.
  m_codec.reset();
  m_input.clear();
  m_width = width;
  m_height = height;
  SetHeaders(sequenceHeader, govHeader);
}

void CDecoderMpeg4::SetHeaders(const std::string& sequenceHeader, const std::string& govHeader) {
  m_prefix.clear();
  for (const std::string* text : {&sequenceHeader, &govHeader}) {
    if (text->empty()) continue;
    const std::vector<std::uint8_t> bytes = Base64Decode(*text);
    m_prefix.insert(m_prefix.end(), bytes.begin(), bytes.end());
  }
}

std::size_t CDecoderMpeg4::BuildInput(bool withPrefix, const std::uint8_t* bytes, std::size_t length) {
  return BuildPaddedInput(m_input, withPrefix ? &m_prefix : nullptr, bytes, length);
}

bool CDecoderMpeg4::Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) {
  std::size_t size;
  if (m_codec) {
    size = BuildInput(false, bytes, length);
  } else {
    if (bytes == nullptr) return false;
    bool withPrefix;
    if (IsMpeg4HeaderStart(bytes, length)) {
      withPrefix = false;
    } else {
      Mpeg4FrameInfo info;
      // A frame without headers can start only as an intra VOP with a prefix to put in front. Four
      // bytes hold just the start code, so the coding type that follows it would be missing.
      if (length <= 4 || m_prefix.empty() || !ScanMpeg4Frame(bytes, length, info) ||
          info.codingType != kMpeg4IntraVop)
        return false;
      withPrefix = true;
    }
    size = BuildInput(withPrefix, bytes, length);
    // The codec is kept only when it could start: a failed start leaves the state waiting,
    // and the next frame that can start decoding tries again.
    std::unique_ptr<IMpeg4Codec> codec = m_factory();
    if (!codec) ThrowMpeg4Status(Mpeg4Call::kInit, kCodecErrInit);
    const int status = codec->Init(m_input.data(), size, m_width, m_height);
    if (status != kCodecOk) ThrowMpeg4Status(Mpeg4Call::kInit, status);
    // Kept before GetFrame runs: if decoding this first frame then fails, the decoder still counts
    // as started and takes the next frame as it is.
    m_codec = std::move(codec);
  }

  int status;
  try {
    status = m_codec->GetFrame(m_input.data(), size);
  } catch (...) {
    status = kMpeg4CodecException;
  }
  if (status != kCodecOk) ThrowMpeg4Status(Mpeg4Call::kGetFrame, status);
  const int result = ConvertOrDefer(m_converter, m_codec->Picture(), m_width, m_height, slot, m_defer);
  if (result < 0) ThrowMpeg4Status(Mpeg4Call::kGetFrame, CodecStatusFromAvResult(result));
  return true;
}

bool CDecoderMpeg4::DecodeDeferred(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot,
                                   KestraLib::PictureConversionPtr& conversion) {
  const CDeferScope scope(m_defer, conversion);
  return Decode(bytes, length, slot);
}

}  // namespace MyCamera
