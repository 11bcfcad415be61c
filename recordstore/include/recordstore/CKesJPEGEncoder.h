// JPEG encoding of decoded pictures into a caller's fixed buffer (libjpeg-turbo). Each
// picture becomes a baseline JPEG of its own size; a JPEG that does not fit the buffer is a
// failure, never a larger allocation.
#pragma once

#include "platform/image.h"

#include <cstdint>

class CKesJPEGEncoder {
 public:
  // Encoder settings: the library's baseline JPEG without chroma subsampling at this quality,
  // which keeps decoded camera pictures within 35 dB of the decoder's picture.
  static constexpr int kQuality = 90;

  // Encodes picture (24-bit BGR, bottom-up or top-down) into buffer, whose capacity is size
  // on entry; on success size becomes the JPEG's length. False for no buffer, a size of 0, a
  // picture without pixels, or a JPEG larger than the buffer. The picture is not changed.
  bool Encode(std::uint8_t* buffer, std::uint32_t& size, const platform::CImage& picture) const;
};
