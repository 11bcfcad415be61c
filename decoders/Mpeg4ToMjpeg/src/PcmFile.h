// The PCM output file: signed 16-bit little-endian samples, no header; G.711 mu-law
// audio gives one sample per input byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "OutputFile.h"

namespace Mpeg4ToMjpeg {

// Size of the expansion buffer: longer packets (over 10,240 bytes) are not written.
inline constexpr std::size_t kAudioBufferSize = 20480;

class CPcmFile {
 public:
  bool Create(const std::string& path) { return m_file.Create(path); }
  // Whether a mu-law packet of this length fits into the expansion buffer.
  static bool Fits(std::size_t muLawBytes) { return muLawBytes <= kAudioBufferSize / 2; }
  // Expands a packet that Fits and appends it; false when the write fails.
  bool AppendMuLaw(const std::uint8_t* bytes, std::size_t count);
  bool Close() { return m_file.Close(); }
  void Remove() { m_file.Remove(); }

 private:
  COutputFile m_file;
  std::uint8_t m_buffer[kAudioBufferSize];
};

}  // namespace Mpeg4ToMjpeg
