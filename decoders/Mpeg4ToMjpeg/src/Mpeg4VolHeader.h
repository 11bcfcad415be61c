// The picture size in an MPEG-4 visual configuration (its Video Object Layer header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace Mpeg4ToMjpeg {

// Width and height of the first rectangular Video Object Layer header (start code
// 00 00 01 20 to 2F) in the bytes; nothing when there is none or it is cut short.
std::optional<std::pair<unsigned, unsigned>> VolPictureSize(const std::uint8_t* data,
                                                            std::size_t size);

}  // namespace Mpeg4ToMjpeg
