// JPEG encoding of a 24-bit BGR picture (libjpeg-turbo), baseline, 4:2:0, libjpeg's
// default quality.
#pragma once

#include <cstdint>

namespace Mpeg4ToMjpeg {

inline constexpr int kJpegQuality = 75;  // libjpeg's default

// The largest JPEG a picture of this size can give.
std::uint32_t JpegBufferSize(unsigned width, unsigned height);

// Encodes `bits`: `height` rows of `width` BGR pixels, top row first, each row padded to a
// multiple of 4 bytes, into `out` (at most `outSize` bytes). Answers the JPEG's length, or
// 0 when the depth is not 24 bits, the picture is empty or the encoding fails (also when
// it does not fit into `out`).
std::uint32_t EncodeDibToJpeg(const std::uint8_t* bits, unsigned width, unsigned height,
                              unsigned bitCount, std::uint8_t* out, std::uint32_t outSize);

}  // namespace Mpeg4ToMjpeg
