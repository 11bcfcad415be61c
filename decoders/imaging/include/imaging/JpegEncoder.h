// The JPEG encoder of the tree (libjpeg-turbo): baseline JPEG of a 24-bit BGR picture, with
// each caller's quality and chroma sampling, into a growing buffer or into the caller's fixed
// one (a JPEG that does not fit is a failure, never a larger write).
#pragma once

#include "platform/image.h"

#include <cstdint>
#include <vector>

namespace imaging {

enum class EChroma { k444, k420 };

struct CJpegSettings {
  int quality = 90;
  EChroma chroma = EChroma::k444;
};

// A 24-bit BGR picture in memory: height rows of width pixels, pitch bytes apart from bits
// (the lowest address) on; with bottomUp the first row in memory is the picture's bottom row.
struct CBgrRows {
  const std::uint8_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int pitch = 0;
  bool bottomUp = false;
};

// The rows of an image (either orientation).
CBgrRows RowsOf(const platform::CImage& image);

// The largest JPEG a picture of this size can give; 0 for a size the encoder refuses.
std::uint32_t JpegBufferSize(int width, int height, EChroma chroma);

// Into out, capacity bytes: the JPEG's length, or 0 when the picture is empty, the encoder
// fails or the JPEG does not fit.
std::uint32_t EncodeJpeg(const CBgrRows& rows, const CJpegSettings& settings, std::uint8_t* out,
                         std::uint32_t capacity);

// Into jpeg, replacing its content; false (jpeg empty) when the picture is empty or the
// encoder fails.
bool EncodeJpeg(const CBgrRows& rows, const CJpegSettings& settings, std::vector<std::uint8_t>& jpeg);

}  // namespace imaging
