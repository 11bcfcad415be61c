/*
 * Describes the caller's BGR memory as rows and has the shared encoder compress them. The size
 * bound and the encoding take their chroma layout from one settings constant, so a buffer sized by
 * the first suits what the second writes.
 */
#include "EncodeDibToJpeg.h"

#include "imaging/BgrConverter.h"
#include "imaging/JpegEncoder.h"
#include "imaging/PictureLimits.h"
#include "SdpDescription.h"

namespace Mpeg4ToMjpeg {

namespace {

constexpr imaging::CJpegSettings kSettings{kJpegQuality, imaging::EChroma::k420};

}  // namespace

std::uint32_t JpegBufferSize(unsigned width, unsigned height) {
  if (!imaging::IsAcceptedPictureSize(width, height)) return 0;
  return imaging::JpegBufferSize(static_cast<int>(width), static_cast<int>(height), kSettings.chroma);
}

std::uint32_t EncodeDibToJpeg(const std::uint8_t* bits, unsigned width, unsigned height,
                              unsigned bitCount, std::uint8_t* out, std::uint32_t outSize) {
  // EncodeDibToJpeg also tests each side against kMaxPictureSide, so a nonzero buffer size alone
  // does not mean the picture will be encoded.
  if (bitCount != 24 || !bits || !imaging::IsAcceptedPictureSize(width, height) ||
      width > kMaxPictureSide || height > kMaxPictureSide)
    return 0;
  const imaging::CBgrRows rows{bits, static_cast<int>(width), static_cast<int>(height),
                               imaging::BgrStride(static_cast<int>(width)), false};
  return imaging::EncodeJpeg(rows, kSettings, out, outSize);
}

}  // namespace Mpeg4ToMjpeg
