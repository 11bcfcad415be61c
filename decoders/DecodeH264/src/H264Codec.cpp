#include "DecodeH264/H264Codec.h"

#include "DecodeH264/H264Status.h"
#include "imaging/PictureLimits.h"
#include "media/h264.h"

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
  // A parameter set may declare any size, and libavcodec sizes its tables by it before it
  // checks the picture: a size beyond the limits is invalid data here.
  H264AccessUnitInfo info;
  ScanH264AccessUnitHead(data, size, info);
  if ((info.flags & kH264SpsSeen) != 0 && info.spsLength > 0) {
    const H264SpsInfo sps = ParseH264SpsUnit(data + info.spsOffset, static_cast<std::size_t>(info.spsLength));
    const std::int64_t width = 16 * (std::int64_t{sps.pic_width_in_mbs_minus1} + 1);
    const std::int64_t height =
        16 * (2 - std::int64_t{sps.frame_mbs_only_flag != 0}) * (std::int64_t{sps.pic_height_in_map_units_minus1} + 1);
    if (!imaging::IsAcceptedPictureSize(width, height)) return StatusFromAvResult(AVERROR_INVALIDDATA);
  }
  return StatusFromAvResult(m_decoder.Decode(data, size));
}

}  // namespace MyCamera
