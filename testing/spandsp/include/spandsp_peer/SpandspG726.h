// spandsp's G.726 coder as a peer: one object is one encoder or decoder state, at one rate,
// with one outside coding and one packing, fed with the same byte layouts as our codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct g726_state_s;

namespace KestraTest {

class CSpandspG726 {
 public:
  enum class Coding { Linear, MuLaw, ALaw };
  // None: one code word per byte. LsbFirst: code words packed from the least significant
  // bit of each byte on (our packing). MsbFirst: from the most significant bit.
  enum class Packing { None, LsbFirst, MsbFirst };

  // codeSize: bits per code word, 2 to 5 (16 to 40 kbit/s).
  CSpandspG726(int codeSize, Coding coding, Packing packing);
  ~CSpandspG726();
  CSpandspG726(const CSpandspG726&) = delete;
  CSpandspG726& operator=(const CSpandspG726&) = delete;

  // Samples in (16-bit little-endian bytes with linear coding, one G.711 byte per sample
  // otherwise), code words out.
  std::vector<std::uint8_t> Encode(const std::uint8_t* samples, std::size_t bytes);
  // Code words in, samples out in the same layouts.
  std::vector<std::uint8_t> Decode(const std::uint8_t* codes, std::size_t bytes);
  // spandsp's own calls on caller buffers, for timing: with linear coding, count 16-bit
  // samples in and the bytes of code words written; code bytes in and the samples written.
  int EncodeInto(std::uint8_t* codes, const std::int16_t* samples, int count);
  int DecodeInto(std::int16_t* samples, const std::uint8_t* codes, int bytes);
  // Linear decoding of unpacked code words (one per byte), with each output sample limited
  // the way our codec limits it: the reconstructed signal clipped to -8192..8191, times 4.
  // spandsp itself answers the reconstructed signal times 4 in 16 bits, which wraps beyond
  // 14 bits; where that happens the limit is taken from the sign and size of the
  // reconstructed signal that its state keeps. clipped counts those samples.
  std::vector<std::uint8_t> DecodeLimited(const std::uint8_t* codes, std::size_t count,
                                          std::size_t& clipped);

 private:
  int m_codeSize;
  Coding m_coding;
  Packing m_packing;
  g726_state_s* m_state;
};

}  // namespace KestraTest
