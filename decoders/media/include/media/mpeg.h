// Start codes of MPEG elementary streams (MPEG-4 Part 2 headers and VOPs).
#pragma once

#include <cstddef>
#include <cstdint>

// Finds the first position q with q + 3 < count where the bytes are 00 00 01, so that the
// start code and at least one byte after it (its code byte) lie inside the range. Stores q
// and answers true; answers false and leaves offset alone when there is none. Reads only
// inside the range.
bool FindMpegStartCode(const std::uint8_t* bytes, std::size_t count, std::size_t& offset);
