#include "PcmFile.h"

#include "media/MuLaw.h"

namespace Mpeg4ToMjpeg {

bool CPcmFile::AppendMuLaw(const std::uint8_t* bytes, std::size_t count) {
  if (!Fits(count)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto sample = static_cast<std::uint16_t>(media::MuLawToLinear(bytes[i]));
    buffer_[2 * i] = static_cast<std::uint8_t>(sample);
    buffer_[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
  }
  return count == 0 || file_.Write(buffer_, 2 * count);
}

}  // namespace Mpeg4ToMjpeg
