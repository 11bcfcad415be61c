#include "EncodeDibToJpeg.h"

#include <turbojpeg.h>

#include "BgrConverter.h"
#include "SdpDescription.h"

namespace Mpeg4ToMjpeg {

std::uint32_t JpegBufferSize(unsigned width, unsigned height) {
  const unsigned long size = tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_420);
  return size == static_cast<unsigned long>(-1) || size > UINT32_MAX ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t EncodeDibToJpeg(const std::uint8_t* bits, unsigned width, unsigned height,
                              unsigned bitCount, std::uint8_t* out, std::uint32_t outSize) {
  if (bitCount != 24 || !bits || !out || outSize == 0 || width == 0 || height == 0 ||
      width > kMaxPictureSide || height > kMaxPictureSide)
    return 0;
  tjhandle handle = tjInitCompress();
  if (!handle) return 0;
  unsigned char* dest = out;
  unsigned long size = outSize;
  const int rc = tjCompress2(handle, bits, static_cast<int>(width), static_cast<int>(BgrPitch(width)),
                             static_cast<int>(height), TJPF_BGR, &dest, &size, TJSAMP_420,
                             kJpegQuality, TJFLAG_NOREALLOC);
  tjDestroy(handle);
  if (rc != 0 || dest != out || size == 0 || size > outSize) return 0;
  return static_cast<std::uint32_t>(size);
}

}  // namespace Mpeg4ToMjpeg
