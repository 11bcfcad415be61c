/*
 * Turns H.264 access units into pictures for both builds. Configure must run first, since it makes
 * the codec; after that, frames are passed over with false until an IDR picture arrives, whose
 * input Start uses to prepare the codec and learn the real size. Each frame is assembled in
 * m_input, with the parameter sets in front where the build calls for them, then goes through
 * DecodeLoop to WritePicture, which converts it or leaves the conversion for later. Codec failures
 * leave as exceptions, not as false.
 */
#include "DecodeH264/DecoderH264.h"

#include "DecodeH264/Deinterlacer.h"
#include "visualizer/BgrConversion.h"
#include "media/base64.h"
#include "media/h264.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace MyCamera {

namespace {

// An IDR frame that answers "not enough data" is offered this many times more.
constexpr int kIdrRetries = 3;

const std::uint8_t kStartCode[] = {0, 0, 1};

}  // namespace

// The caller must have checked for 4 bytes. The mask keeps the NAL unit type: 0x65 gives 5 and
// matches, 0x41 gives 1 and does not. A four-byte start code fails too, because its third byte is
// 0.
bool IsIdrStart(const std::uint8_t* bytes) {
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && (bytes[3] & 0x1F) == 5;
}

CDecoderH264::CDecoderH264(H264Build build, CodecFactory factory)
    : m_build(build), m_factory(std::move(factory)) {
  if (!m_factory) m_factory = [] { return std::make_unique<CAvH264Codec>(); };
}

// Defined here because the header only forward-declares CDeinterlacer, and unique_ptr needs the
// complete type to delete it.
CDecoderH264::~CDecoderH264() = default;

void CDecoderH264::Configure(int width, int height, const std::string& sprop) {
  m_input.clear();
  m_width = width;
  m_height = height;
  SetParameterSets(sprop);
  m_codec = m_factory();
  m_postProcessing.reset();
}

bool CDecoderH264::SetParameterSets(const std::string& sprop) {
  const std::size_t comma = sprop.find(',');
  if (comma == std::string::npos) return false;
  const std::vector<std::uint8_t> sps = Base64Decode(std::string_view(sprop).substr(0, comma));
  const std::vector<std::uint8_t> pps = Base64Decode(std::string_view(sprop).substr(comma + 1));
  // 00 00 01 SPS 00 00 01 PPS
  std::vector<std::uint8_t> prefix(2 * sizeof kStartCode + sps.size() + pps.size());
  // An SPS of 10 bytes and a PPS of 4 make a prefix of 20 bytes, with the second start code at
  // offset 13.
  std::uint8_t* at = prefix.data();
  for (const std::vector<std::uint8_t>* part : {&sps, &pps}) {
    std::memcpy(at, kStartCode, sizeof kStartCode);
    at += sizeof kStartCode;
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!part->empty()) std::memcpy(at, part->data(), part->size());
    at += part->size();
  }
  m_prefix = std::move(prefix);
  return true;
}

bool CDecoderH264::Decode(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) {
  return m_build == H264Build::kSx ? DecodeSx(bytes, length, slot) : DecodeGeneric(bytes, length, slot);
}

bool CDecoderH264::DecodeDeferred(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot,
                                  KestraLib::PictureConversionPtr& conversion) {
  const CDeferScope scope(m_defer, conversion);
  return Decode(bytes, length, slot);
}

std::size_t CDecoderH264::BuildInput(bool withPrefix, const std::uint8_t* bytes, std::size_t length) {
  return BuildPaddedInput(m_input, withPrefix ? &m_prefix : nullptr, bytes, length);
}

bool CDecoderH264::DecodeSx(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) {
  H264AccessUnitInfo info;
  if (!ScanH264AccessUnitHead(bytes, length, info)) return false;
  // With a delimiter the data starts at its start code in the four-byte form cameras send;
  // without one, at the start code of the first picture NAL unit.
  const bool delimited = (info.flags & kH264AudSeen) != 0;
  // The clamp matters before the cast: an audOffset of 3 gives -1, which as size_t would be a huge
  // offset. Without a delimiter, whatever precedes the picture is cut off, in-band parameter sets
  // included, so key frames then need the prefix.
  const std::size_t start = delimited ? static_cast<std::size_t>(std::max(info.audOffset - 4, 0))
                                      : static_cast<std::size_t>(info.pictureOffset);
  const std::uint8_t* data = bytes + start;
  const std::size_t dataLength = length - start;
  const bool idr = info.pictureCode == kH264IdrPicture;

  if (!m_started) {
    if (!idr) return false;
    const std::size_t size = BuildInput(!delimited, data, dataLength);
    // A field-coded stream (frame_mbs_only_flag 0 in its SPS) gets the deinterlacing stage.
    m_postProcessing.reset();
    std::string sprop;
    // Reads the assembled input rather than m_prefix, so the SPS examined is the one the codec
    // will get, whether it came in band or from the prefix.
    BuildSpropFromAccessUnit(m_input.data(), size, sprop);
    if (!sprop.empty() && ParseH264Sps(sprop).frame_mbs_only_flag == 0)
      m_postProcessing = std::make_unique<CDeinterlacer>();
    Start(size);
    return DecodeLoop(size, true, slot);
  }
  if (idr) return DecodeLoop(BuildInput(!delimited, data, dataLength), true, slot);
  return DecodeLoop(BuildInput(false, data, dataLength), false, slot);
}

bool CDecoderH264::DecodeGeneric(const std::uint8_t* bytes, std::size_t length, platform::CImage& slot) {
  const bool idr = length >= 4 && IsIdrStart(bytes);
  if (!m_started) {
    if (!idr) return false;
    const std::size_t size = BuildInput(true, bytes, length);
    Start(size);
    return DecodeLoop(size, true, slot);
  }
  return DecodeLoop(BuildInput(idr, bytes, length), idr, slot);
}

void CDecoderH264::Start(std::size_t inputSize) {
  if (!m_codec) ThrowH264Status(m_build, H264Phase::kInit, kH264ErrNotInitialized);
  // DecodeLoop offers this same input again afterwards, so Init may consume it just to find the
  // size without losing the first picture.
  const int status = m_codec->Init(m_input.data(), inputSize);
  if (status != kH264Ok) {
    // m_started is still false here, so the next IDR frame tries again and chooses its stage anew.
    m_postProcessing.reset();
    ThrowH264Status(m_build, H264Phase::kInit, status);
  }
  m_codec->GetInfo(m_width, m_height);
  m_started = true;
}

bool CDecoderH264::DecodeLoop(std::size_t inputSize, bool retries, platform::CImage& slot) {
  // With retries, attempts 0 to 3 give up to four tries before the throw; in the Sx build each may
  // make two GetFrame calls. Without retries the first shortage throws.
  for (int attempt = 0;; ++attempt) {
    int status = m_codec->GetFrame(m_input.data(), inputSize);
    // The Sx build asks once for a picture the codec may still hold.
    if (status == kH264ErrNotEnoughData && m_build == H264Build::kSx)
      status = m_codec->GetFrame(nullptr, 0);
    if (status == kH264Ok) {
      WritePicture(slot);
      return true;
    }
    if (status == kH264ErrNotEnoughData && retries && attempt < kIdrRetries) continue;
    ThrowH264Status(m_build, H264Phase::kDecode, status);
  }
}

void CDecoderH264::WritePicture(platform::CImage& slot) {
  const AVFrame* picture = &m_codec->Picture();
  KestraLib::PictureConversionPtr* defer = m_defer;
  if (m_postProcessing) {
    picture = m_postProcessing->Process(*picture);
    // The stage reuses its output frame on the next call, so a conversion put off until later
    // could read another picture. It is done at once, and any conversion the caller still held is
    // dropped.
    if (defer) defer->reset();
    defer = nullptr;
  }
  const int result =
      picture ? ConvertOrDefer(m_converter, *picture, m_width, m_height, slot, defer) : AVERROR(ENOMEM);
  if (result < 0) ThrowH264Status(m_build, H264Phase::kDecode, StatusFromAvResult(result));
}

}  // namespace MyCamera
