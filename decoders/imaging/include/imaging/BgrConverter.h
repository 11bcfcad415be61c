// The BGR converter of the tree: decoded YUV frames (libavcodec) into 24-bit BGR, either into
// a picture slot by the visualizers' rule or into rows top first at the frame's own size. The
// colour matrix and range follow the frame's own signalling (BT.601 limited range when it
// gives none), as ffmpeg's scaler does. A 4:2:0 frame at the output size with the default
// flags goes through the direct conversion (YuvToBgr.h), anything else through libswscale.
#pragma once

#include "imaging/YuvToBgr.h"
#include "platform/image.h"

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace imaging {

// Bytes of one 24-bit row: 3 a pixel, padded to a multiple of 4.
constexpr int BgrStride(int width) { return (width * 3 + 3) & ~3; }

// Makes sure the slot holds a 24-bit bottom-up image of width x height: keeps one of that
// size, else replaces it by a new one. False (slot left empty) when none can be made or the
// size is beyond the picture limits.
bool PrepareImageSlot(platform::CImage& slot, int width, int height);

class CBgrConverter {
 public:
  // The scaler's default flags (bicubic); the MPEG-4 converter adds accurate rounding and
  // full chroma interpolation.
  static constexpr int kDefaultFlags = 0x4;  // SWS_BICUBIC
  static constexpr int kAccurateFlags = 0x4 | 0x40000 | 0x2000;  // and SWS_ACCURATE_RND, SWS_FULL_CHR_H_INT

  explicit CBgrConverter(int scaleFlags = kDefaultFlags) : m_flags(scaleFlags) {}
  int Flags() const { return m_flags; }
  CBgrConverter(const CBgrConverter&) = delete;
  CBgrConverter& operator=(const CBgrConverter&) = delete;
  ~CBgrConverter();

  // Into the slot: a bottom-up picture of width x height shown upright (a frame of another
  // size is scaled to it). The direct conversion writes straight into the picture. The
  // scaler's vector code writes whole blocks of pixels past the end of a row, so unless the
  // width is a multiple of 16 it writes into a buffer of its own with room for that, which is
  // then copied into the image. 0 on success, else a negative
  // libav error code (AVERROR(ENOMEM), AVERROR(EINVAL) for a frame or size refused).
  // readNext: this thread reads the picture right after (a JPEG encode), so the direct
  // conversion writes it through the cache; otherwise past it.
  int Convert(const AVFrame& frame, int width, int height, platform::CImage& slot, bool readNext = false);

  // Sets the scaler up for the frame and size as Convert does, without converting: 0, or the
  // error Convert would give. A Convert of a frame of the same layout then fails only for memory.
  int Prepare(const AVFrame& frame, int width, int height) { return SetUp(frame, width, height); }

  // Into bgr, grown to fit: the frame at its own size, top row first, rows BgrStride bytes
  // apart (with slack after the last row for the scaler's block writes). Same results, written
  // through the cache.
  int ConvertRows(const AVFrame& frame, std::vector<std::uint8_t>& bgr);

 private:
  // What the scaler was set up for; a new frame layout sets it up again.
  struct Setup {
    int sourceWidth = 0, sourceHeight = 0, format = -1, colorspace = -1, range = -1;
    int width = 0, height = 0;
    bool operator==(const Setup&) const = default;
  };
  int SetUp(const AVFrame& frame, int width, int height);
  // The direct conversion of a frame set up for it, top row at destination.
  void ConvertDirect(const AVFrame& frame, std::uint8_t* destination, int pitch, bool streaming) const;

  const int m_flags;
  SwsContext* m_context = nullptr;  // null for the direct conversion
  Setup m_setup;
  bool m_ready = false;   // set up for m_setup
  bool m_direct = false;  // m_setup goes through ConvertYuv420ToBgr
  YuvToBgrCoefficients m_coefficients{};
  std::uint8_t* m_rows = nullptr;  // top row first, m_stride bytes a row (av_malloc)
  int m_stride = 0;
};

}  // namespace imaging
