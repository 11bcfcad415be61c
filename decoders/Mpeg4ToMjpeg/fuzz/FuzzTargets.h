// Fuzz entry points of the converter's parsers of outside bytes. Each takes one input and
// must neither crash nor touch memory outside its buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Mpeg4ToMjpeg {

// The input is a whole recording file read by the packet reader (all packets, then only
// intra frames).
void FuzzPacketReader(const std::uint8_t* data, std::size_t size);

// The input is an SDP side file: parsed and the stream parameters taken.
void FuzzSdp(const std::uint8_t* data, std::size_t size);

// The input is a visual configuration: the picture size of its Video Object Layer header.
void FuzzVolHeader(const std::uint8_t* data, std::size_t size);

}  // namespace Mpeg4ToMjpeg
