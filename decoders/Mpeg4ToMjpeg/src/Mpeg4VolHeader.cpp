/*
 * Searches the configuration for a Video Object Layer start code and reads the header behind it
 * bit by bit until the picture size. Most fields are read only to move the position, since
 * optional ones shift all that follow. The bit reader remembers an overrun, so the parser checks
 * once, after the height.
 */
#include "Mpeg4VolHeader.h"

#include "media/mpeg.h"

namespace Mpeg4ToMjpeg {
namespace {

// Reads bits most significant first; reading past the end sets `overrun` and gives 0.
class CBitReader {
 public:
  CBitReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_bits(size * 8) {}

  unsigned Read(unsigned count) {
    unsigned v = 0;
    for (unsigned i = 0; i < count; ++i) {
      // The position stays at the end after an overrun, so later reads also give 0.
      if (m_pos >= m_bits) {
        overrun = true;
        return 0;
      }
      v = v << 1 | ((m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
      ++m_pos;
    }
    return v;
  }

  bool overrun = false;

 private:
  const std::uint8_t* m_data;
  std::size_t m_bits;
  std::size_t m_pos = 0;
};

constexpr unsigned kShapeRectangular = 0, kShapeGrayscale = 3;
constexpr unsigned kExtendedPar = 15;

std::optional<std::pair<unsigned, unsigned>> ParseVol(const std::uint8_t* data, std::size_t size) {
  CBitReader bits(data, size);
  bits.Read(1);  // random_accessible_vol
  bits.Read(8);  // video_object_type_indication
  unsigned verid = 1;
  if (bits.Read(1)) {  // is_object_layer_identifier
    verid = bits.Read(4);
    bits.Read(3);  // priority
  }
  if (bits.Read(4) == kExtendedPar) bits.Read(16);  // par_width, par_height
  if (bits.Read(1)) {  // vol_control_parameters
    bits.Read(2);      // chroma_format
    bits.Read(1);      // low_delay
    if (bits.Read(1)) {  // vbv_parameters: 15+1+15+1+15+1+3+11+1+15+1 bits
      bits.Read(16); bits.Read(16); bits.Read(16); bits.Read(15); bits.Read(16);
    }
  }
  const unsigned shape = bits.Read(2);
  if (shape == kShapeGrayscale && verid != 1) bits.Read(4);
  bits.Read(1);  // marker
  const unsigned resolution = bits.Read(16);
  bits.Read(1);  // marker
  if (bits.Read(1)) {  // fixed_vop_rate
    // The fixed increment takes as many bits as values below the resolution need, at least one:
    // for 30, 16 is too small and 32 is enough, so 5 bits are skipped.
    unsigned length = 1;
    while (length < 16 && (1u << length) < resolution) ++length;
    bits.Read(length);
  }
  if (shape != kShapeRectangular) return std::nullopt;  // binary or grayscale shapes carry no size
  bits.Read(1);
  const unsigned width = bits.Read(13);
  bits.Read(1);
  const unsigned height = bits.Read(13);
  if (bits.overrun) return std::nullopt;
  return std::make_pair(width, height);
}

}  // namespace

std::optional<std::pair<unsigned, unsigned>> VolPictureSize(const std::uint8_t* data,
                                                            std::size_t size) {
  std::size_t from = 0;
  while (from < size) {
    std::size_t at = 0;
    if (!FindMpegStartCode(data + from, size - from, at)) return std::nullopt;
    const std::size_t code = from + at + 3;  // inside the range: FindMpegStartCode promises it
    // The first such start code decides: when its header gives no size, no later one is tried.
    // With 00 00 01 20 at offset 0, code is 3 and parsing starts at byte 4.
    if (data[code] >= 0x20 && data[code] <= 0x2F) return ParseVol(data + code + 1, size - code - 1);
    from = code + 1;
  }
  return std::nullopt;
}

}  // namespace Mpeg4ToMjpeg
