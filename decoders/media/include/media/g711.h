// ITU-T G.711 mu-law and A-law companding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace g711_detail {

constexpr std::int16_t ExpandMu(std::uint8_t code) {
  const int u = static_cast<std::uint8_t>(~code);
  int t = ((u & 0x0F) << 3) + 0x84;  // mantissa with the bias of 33 (x4)
  t <<= (u & 0x70) >> 4;             // segment
  return static_cast<std::int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

constexpr std::int16_t ExpandA(std::uint8_t code) {
  const int a = code ^ 0x55;  // even bits are sent inverted
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  t = segment == 0 ? t + 8 : (t + 0x108) << (segment - 1);
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

template <std::int16_t (*Expand)(std::uint8_t)>
constexpr std::array<std::int16_t, 256> MakeTable() {
  std::array<std::int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = Expand(static_cast<std::uint8_t>(i));
  return table;
}

}  // namespace g711_detail

// The standard 16-bit mu-law expansion: 0x00 gives -32124, 0x80 gives 32124, 0x7F and 0xFF
// give 0. Every value is a multiple of 4 (the 14-bit G.711 value times 4).
inline constexpr std::array<std::int16_t, 256> kMuLawToLinear = g711_detail::MakeTable<g711_detail::ExpandMu>();

// The standard 16-bit A-law expansion (the 13-bit G.711 value times 8): 0xD5 gives 8,
// 0x55 gives -8, 0xAA gives 32256, 0x2A gives -32256.
inline constexpr std::array<std::int16_t, 256> kALawToLinear = g711_detail::MakeTable<g711_detail::ExpandA>();

constexpr std::int16_t MuLawToLinear(std::uint8_t code) { return kMuLawToLinear[code]; }
constexpr std::int16_t ALawToLinear(std::uint8_t code) { return kALawToLinear[code]; }

// G.711 compression of a 16-bit sample to the nearest level: mu-law from the 14-bit value
// (sample >> 2) by its magnitude, A-law from the 13-bit value (sample >> 3) with negative
// values in one's complement. Values beyond the G.711 range give the largest code.
std::uint8_t LinearToMuLaw(std::int16_t sample);
std::uint8_t LinearToALaw(std::int16_t sample);

// Expands count mu-law bytes into 2 x count bytes of 16-bit little-endian PCM
// (a 160-byte packet gives 320 bytes). out must hold 2 x count bytes.
void ExpandMuLaw(const std::uint8_t* codes, std::size_t count, std::uint8_t* out);
