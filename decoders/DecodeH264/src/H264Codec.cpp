#include "DecodeH264/H264Codec.h"

#include "DecodeH264/H264Status.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace MyCamera {

int CAvH264Codec::Init(const std::uint8_t* data, std::size_t size) {
  m_decoder.Close();
  m_width = m_height = 0;
  if (data == nullptr) return kH264ErrNullPtr;
  if (!m_decoder.Open(AV_CODEC_ID_H264)) return kH264ErrInit;
  // Decode the first input once to learn the size, then forget it: the caller hands the
  // same unit to GetFrame next, which decodes it afresh.
  const int status = Decode(data, size);
  if (status != kH264Ok) {
    m_decoder.Close();
    return status;
  }
  m_width = m_decoder.Picture().width;
  m_height = m_decoder.Picture().height;
  m_decoder.Flush();
  return kH264Ok;
}

void CAvH264Codec::GetInfo(int& width, int& height) const {
  width = m_width;
  height = m_height;
}

int CAvH264Codec::GetFrame(const std::uint8_t* data, std::size_t size) {
  if (!m_decoder.IsOpen()) return kH264ErrNotInitialized;
  if (data == nullptr) return StatusFromAvResult(m_decoder.ReceivePending());
  return Decode(data, size);
}

const AVFrame& CAvH264Codec::Picture() const { return m_decoder.Picture(); }

int CAvH264Codec::Decode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return kH264ErrNotEnoughData;
  return StatusFromAvResult(m_decoder.Decode(data, size));
}

}  // namespace MyCamera
