// H.264 clips made by ffmpeg (libx264) at test time as cameras send them, cut into the frames
// each visualizer build expects, with ffmpeg's own bgr24 decode and ffprobe's key frames to
// compare against.
#pragma once

#include "platform/image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace h264_test {

struct ClipOptions {
  int width = 352;
  int height = 288;
  const char* profile = "high";  // baseline, main or high
  int frames = 8;
  int gop = 4;                   // key frame interval
  bool interlaced = false;       // field-coded (frame_mbs_only_flag 0)
  bool delimiters = true;        // an access unit delimiter in front of each access unit
  const char* extra = "";        // more ffmpeg output options (colour signalling, pixel format)
};

using Bytes = std::vector<std::uint8_t>;

struct Clip {
  ClipOptions options;
  Bytes stream;                     // the Annex-B file ffmpeg wrote
  std::vector<Bytes> accessUnits;   // the access units as cameras send them (Sx frames)
  std::vector<Bytes> pictureFrames; // each cut to begin with 00 00 01 and its picture NAL unit
  std::string sprop;                // "sprop-parameter-sets" of the first access unit
  std::vector<bool> keyFrames;      // ffprobe's key_frame of each frame
  int width = 0, height = 0;        // as ffprobe reports them
  std::vector<Bytes> reference;     // ffmpeg's bgr24 decode, top-down rows of width x 3
  std::vector<Bytes> blended;       // the same through ffmpeg's linear-blend deinterlacer (pp=lb)
};

// Makes the clip in a private folder (gtest failures when ffmpeg fails).
Clip MakeClip(const ClipOptions& options);

// Splits an Annex-B stream in front of every access unit delimiter (4-byte start codes).
std::vector<Bytes> SplitAtDelimiters(const Bytes& stream);
// Splits an Annex-B stream without delimiters in front of each first slice of a picture
// (first_mb_in_slice 0), the parameter sets and SEI going with the picture after them.
std::vector<Bytes> SplitAtPictures(const Bytes& stream);
// The frame from its first picture NAL unit on, with a 3-byte start code.
Bytes CutToPicture(const Bytes& accessUnit);

// PSNR of a 24-bit picture against top-down bgr24 rows (infinity when equal).
double Psnr(const platform::CImage& image, const Bytes& topDownBgr);
// The picture is exactly the rows.
bool SameAs(const platform::CImage& image, const Bytes& topDownBgr);
// The picture's bytes as top-down bgr24 rows without padding.
Bytes TopDownRows(const platform::CImage& image);

// PSNR of a JPEG (decoded by djpeg) against the picture; negative when djpeg fails.
double JpegPsnr(const std::uint8_t* jpeg, std::size_t size, const platform::CImage& image);

}  // namespace h264_test
