// Bitmap files (".bmp"): a 24-bit picture as a file in memory and back, as a picture's Save
// and Load with the BMP format give them. Written files are bottom-up, 24 bits, uncompressed,
// with a 40-byte information header; a file's rows lie as the picture's buffer does.
#pragma once

#include "platform/image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The picture as a bitmap file (replacing file's content); false for a null picture.
bool SaveBitmapFile(const CImage& image, std::vector<std::uint8_t>& file);

// Reads an uncompressed 24-bit bitmap file (bottom-up or top-down, any information header of
// at least 40 bytes) into a picture of the same orientation. Every size and offset is checked
// against the bytes given; false, with the picture untouched, for anything else.
bool LoadBitmapFile(const std::uint8_t* data, std::size_t size, CImage& image);

}  // namespace platform
