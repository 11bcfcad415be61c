// The H.264 decoder library behind the bridge (ordinals 2 to 5 of the outside decoder it was
// written for), done by libavcodec and libswscale: one access unit in, its picture out.
#pragma once

#include "p2p/pcam.h"

#include <cstdint>

namespace ruzeru {

using DecoderHandle = void*;

// Ordinal 2: a decoder for pictures of about width x height (the stream decides). Null on failure.
DecoderHandle DecoderOpen(int width, int height, int flags);
// Ordinal 3.
void DecoderClose(DecoderHandle decoder);
// Ordinal 4: decodes one access unit; 0 and the picture (planes owned by the decoder, valid
// until its next call) when one came out, 0 with width and height 0 when none did yet, a
// negative libav error otherwise.
int DecoderDecode(DecoderHandle decoder, const std::uint8_t* data, int size, PcamYuvPicture* out);
// Ordinal 5: packed 4:2:0 planes to 24-bit RGB (width x height x 3 bytes, top row first),
// with libswscale's default (bicubic) conversion. 0 on success, else negative.
int DecoderYuvToRgb24(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned char* out,
                      int width, int height);

}  // namespace ruzeru
