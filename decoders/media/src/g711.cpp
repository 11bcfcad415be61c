/*
 * Encodes 16-bit samples to G.711 mu-law and A-law by arithmetic, and expands mu-law through the
 * kMuLawToLinear table.
 */
#include "media/g711.h"

static_assert(kMuLawToLinear[0x00] == -32124 && kMuLawToLinear[0x80] == 32124 && kMuLawToLinear[0x7F] == 0 &&
              kMuLawToLinear[0xFF] == 0);
static_assert(kALawToLinear[0xD5] == 8 && kALawToLinear[0x55] == -8 && kALawToLinear[0xAA] == 32256 &&
              kALawToLinear[0x2A] == -32256);

std::uint8_t LinearToMuLaw(std::int16_t sample) {
  // 14-bit value, its magnitude plus the bias of 33.
  const int x = sample >> 2;
  int magnitude = (x < 0 ? -x : x) + 33;
  if (magnitude > 0x1FFF) magnitude = 0x1FFF;
  // The segment grows with the magnitude's bit length, from 1 to 8. Sample 0 gives magnitude 33,
  // segment 1 and, with the sign bit, code 0xFF.
  int segment = 1;
  for (int i = magnitude >> 6; i != 0; i >>= 1) ++segment;
  const int high = 8 - segment;
  const int low = 0x0F - ((magnitude >> segment) & 0x0F);
  int code = (high << 4) | low;
  if (x >= 0) code |= 0x80;
  return static_cast<std::uint8_t>(code);
}

std::uint8_t LinearToALaw(std::int16_t sample) {
  // 13-bit value; negative values in one's complement (-1 lies in the first step).
  const int x = sample >> 3;
  int magnitude = (x < 0 ? -x - 1 : x) >> 1;  // 12-bit magnitude
  // Above 15 the value is halved until it fits 16..31, counting the exponent. Sample 1000 has
  // magnitude 62, halved once to 31 with exponent 2, so 47, then 0xAF, then 0xFA after the XOR.
  if (magnitude > 15) {
    int exponent = 1;
    while (magnitude > 16 + 15) {
      magnitude >>= 1;
      ++exponent;
    }
    magnitude = magnitude - 16 + (exponent << 4);
  }
  if (x >= 0) magnitude |= 0x80;
  return static_cast<std::uint8_t>(magnitude ^ 0x55);
}

// Writes low byte first on any host; out must hold 2 * count bytes.
void ExpandMuLaw(const std::uint8_t* codes, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto v = static_cast<std::uint16_t>(kMuLawToLinear[codes[i]]);
    out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}
