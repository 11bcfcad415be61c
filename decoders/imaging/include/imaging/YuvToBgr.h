// The direct 4:2:0 to 24-bit BGR conversion of the converter (no scaling): the arithmetic of
// libswscale's vector converter for packed RGB, which ffmpeg's bgr24 output goes through, so
// that the bytes are the scaler's (16-bit fixed point from the scaler's own coefficient
// table, chroma from the sample of each 2 x 2 block). The vector path (SSSE3/AVX2, chosen at
// run time) gives the bytes of the scalar one.
#pragma once

#include <cstdint>

namespace imaging {

// The fixed-point coefficients of one matrix and range: each term is the high half of
// (sample * 8 - offset) * coefficient; a channel is the luma term plus its chroma terms.
struct YuvToBgrCoefficients {
  std::int16_t luma;        // 13 fraction bits
  std::int16_t lumaOffset;  // 3 fraction bits (chroma: 128 * 8)
  std::int16_t blueU, greenU, greenV, redV;
};

// The coefficients for libavutil colour space colorspace (BT.601 for those without a table of
// their own, as the scaler does) and full or limited source range.
YuvToBgrCoefficients YuvToBgrCoefficientsFor(int colorspace, bool fullRange);

// Whether the scaler itself would take its vector converter on this machine (where it does
// not, its other paths round differently and the converter keeps to the scaler).
bool HasDirectYuvToBgr();

struct YuvPlanes {
  const std::uint8_t* data[3];
  int linesize[3];
};

// Converts rows [0, height) of a width x height 4:2:0 picture; row y goes to
// destination + y * pitch (pitch may be negative). Writes width * 3 bytes a row, no more.
// streaming: the rows go past the cache (aligned rows only): for a picture this thread does
// not read next, since a picture-sized write through the cache first reads every line.
void ConvertYuv420ToBgr(const YuvPlanes& planes, int width, int height, std::uint8_t* destination,
                        int pitch, const YuvToBgrCoefficients& k, bool streaming);

// The scalar form (the reference of the vector path; tests compare the two).
void ConvertYuv420ToBgrScalar(const YuvPlanes& planes, int width, int height,
                              std::uint8_t* destination, int pitch, const YuvToBgrCoefficients& k);

}  // namespace imaging
