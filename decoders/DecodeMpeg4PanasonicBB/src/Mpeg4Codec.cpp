#include "DecodeMpeg4PanasonicBB/Mpeg4Codec.h"

#include "visualizer/CodecStatus.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MyCamera {

int CAvMpeg4Codec::Init(const std::uint8_t* data, std::size_t size, int width, int height) {
  m_decoder.Close();
  if (data == nullptr) return kCodecErrNullPtr;
  if (width <= 0 || height <= 0) return kCodecErrInit;
  if (!m_decoder.Open(AV_CODEC_ID_MPEG4, width, height)) return kCodecErrInit;
  // The headers must be usable: decode the first input once, then forget its picture (the
  // caller hands the same input to GetFrame next).
  const int status = Decode(data, size);
  if (status != kCodecOk) {
    m_decoder.Close();
    return status;
  }
  m_decoder.Flush();
  return kCodecOk;
}

int CAvMpeg4Codec::GetFrame(const std::uint8_t* data, std::size_t size) {
  if (!m_decoder.IsOpen()) return kCodecErrNotInitialized;
  if (data == nullptr) return kCodecErrNullPtr;
  return Decode(data, size);
}

const AVFrame& CAvMpeg4Codec::Picture() const { return m_decoder.Picture(); }

int CAvMpeg4Codec::Decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return kCodecErrNotEnoughData;
  return CodecStatusFromAvResult(m_decoder.Decode(data, size));
}

}  // namespace MyCamera
