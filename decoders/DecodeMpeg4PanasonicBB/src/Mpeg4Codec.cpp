#include "DecodeMpeg4PanasonicBB/Mpeg4Codec.h"

#include "DecodeH264/H264Status.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MyCamera {

int CAvMpeg4Codec::Init(const std::uint8_t* data, std::size_t size, int width, int height) {
  m_decoder.Close();
  if (data == nullptr) return kH264ErrNullPtr;
  if (width <= 0 || height <= 0) return kH264ErrInit;
  if (!m_decoder.Open(AV_CODEC_ID_MPEG4, width, height)) return kH264ErrInit;
  // The headers must be usable: decode the first input once, then forget its picture (the
  // caller hands the same input to GetFrame next).
  const int status = Decode(data, size);
  if (status != kH264Ok) {
    m_decoder.Close();
    return status;
  }
  m_decoder.Flush();
  return kH264Ok;
}

int CAvMpeg4Codec::GetFrame(const std::uint8_t* data, std::size_t size) {
  if (!m_decoder.IsOpen()) return kH264ErrNotInitialized;
  if (data == nullptr) return kH264ErrNullPtr;
  return Decode(data, size);
}

const AVFrame& CAvMpeg4Codec::Picture() const { return m_decoder.Picture(); }

int CAvMpeg4Codec::Decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return kH264ErrNotEnoughData;
  return StatusFromAvResult(m_decoder.Decode(data, size));
}

}  // namespace MyCamera
