// How the motion visualizers' decoder states leave a decoded picture in the caller's image
// slot: a 24-bit bottom-up picture of the decoder's size (an image of another size is
// replaced, one of the same size is overwritten in place), shown upright.
#pragma once

#include "platform/image.h"

#include <cstddef>
#include <cstdint>

struct AVFrame;
struct SwsContext;

namespace MyCamera {

// Bytes of one row of a 24-bit picture: 3 a pixel, padded to a multiple of 4.
constexpr int BgrStride(int width) { return (width * 3 + 3) & ~3; }

// Makes sure the slot holds a 24-bit bottom-up image of width x height: keeps one of that
// size, else replaces it by a new one. False (slot left empty) when none can be made.
bool PrepareImageSlot(platform::CImage& slot, int width, int height);

// The write rule for a decoder that left height rows of BgrStride(width) bytes, top row
// first, in buffer: flips the buffer in place (bottom row first), prepares the slot and copies
// the whole buffer into the image from its lowest address. False when no image can be made.
bool WriteDecodedPicture(std::uint8_t* buffer, int width, int height, platform::CImage& slot);

// Converts decoded YUV frames (libavcodec) into the slot by the same rule. The colour matrix
// and range follow the frame's own signalling (BT.601 limited range when it gives none), as
// ffmpeg's scaler does; a frame of another size than the output is scaled to it. The scaler's
// vector code writes whole blocks of pixels past the end of a row, so it writes into a buffer
// of its own with room for that, which is then copied into the image.
class CBgrConverter {
 public:
  CBgrConverter() = default;
  CBgrConverter(const CBgrConverter&) = delete;
  CBgrConverter& operator=(const CBgrConverter&) = delete;
  ~CBgrConverter();

  // 0 on success, else a negative libav error code (AVERROR(ENOMEM), AVERROR(EINVAL) for a
  // frame or size the scaler refuses).
  int Convert(const AVFrame& frame, int width, int height, platform::CImage& slot);

 private:
  // What the scaler was set up for; a new frame layout sets it up again.
  struct Setup {
    int sourceWidth = 0, sourceHeight = 0, format = -1, colorspace = -1, range = -1;
    int width = 0, height = 0;
    bool operator==(const Setup&) const = default;
  };
  SwsContext* m_context = nullptr;
  Setup m_setup;
  std::uint8_t* m_rows = nullptr;  // top row first, m_stride bytes a row (av_malloc)
  int m_stride = 0;
};

}  // namespace MyCamera
