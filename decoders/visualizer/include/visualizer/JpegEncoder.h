// JPEG re-encoding of decoded pictures (the visualizers' ToJpeg).
#pragma once

#include "KestraLib/BinaryBlock.h"
#include "platform/image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace MyCamera {

// The encoder's fixed settings: baseline JPEG without chroma subsampling at quality 90, which
// keeps even small pictures with sharp coloured edges (camera overlays, test charts) within
// 35 dB of the picture.
inline constexpr int kJpegQuality = 90;

// Encodes a 24-bit picture (bottom-up or top-down) as baseline JPEG into jpeg, replacing its
// content. False (jpeg empty) for a null picture or when the encoder fails.
bool EncodeJpeg(const platform::CImage& image, std::vector<std::uint8_t>& jpeg);

// The JPEG of the picture in a block of this library stamped with time, in a frame holder
// with the same time stamp. Null when the picture is null, cannot be encoded, or memory for
// the copy cannot be had.
std::unique_ptr<KestraLib::CBinary> PictureToJpegFrame(const platform::CImage& image,
                                                       const KestraLib::CTimeStamp& time);

}  // namespace MyCamera
