// Reading back what the converter wrote, for the tests: the motion-JPEG file's header,
// frames and table, JPEG decoding by djpeg and picture comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mjpegcheck {

using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path);

struct CMotionJpeg {
  bool wellFormed = false;
  std::string problem;
  std::uint32_t count = 0;
  std::vector<Bytes> frames;
};
// Checks the layout strictly: "JPEG", 02 00 00 00, zeros to 268, the count, frames back to
// back from 272, and the table of 8 bytes per frame ending the file.
CMotionJpeg ParseMotionJpeg(const Bytes& file);

struct CPicture {
  int width = 0, height = 0;
  Bytes bgr;  // packed rows, top first
};
// Decodes a JPEG with the djpeg program (its default, accurate DCT and smooth chroma
// upsampling), through files in `folder`; false when djpeg refuses it or warns.
bool DecodeWithDjpeg(const Bytes& jpeg, const std::string& folder, CPicture& out);

// Peak signal-to-noise ratio in dB of two byte ranges of the same size.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t count);
// The same over the luma (BT.601 weights) of two BGR pictures of `pixels` pixels.
double LumaPsnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t pixels);

}  // namespace mjpegcheck
