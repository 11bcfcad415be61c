/*
 * Wraps one spandsp G.726 state and converts between byte buffers and the sample arrays spandsp
 * expects. The coder is adaptive, so successive calls on an object continue one stream and depend
 * on their order; a new stream, or the opposite direction, needs its own object. DecodeLimited
 * also looks inside the state after each sample, which is why the library's private headers are
 * included.
 */
#include "spandsp_peer/SpandspG726.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <spandsp.h>
#include <spandsp/private/bitstream.h>
#include <spandsp/private/g726.h>
}

namespace KestraTest {

namespace {

int CodingOf(CSpandspG726::Coding coding) {
  switch (coding) {
    case CSpandspG726::Coding::MuLaw:
      return G726_ENCODING_ULAW;
    case CSpandspG726::Coding::ALaw:
      return G726_ENCODING_ALAW;
    default:
      return G726_ENCODING_LINEAR;
  }
}

int PackingOf(CSpandspG726::Packing packing) {
  switch (packing) {
    case CSpandspG726::Packing::LsbFirst:
      return G726_PACKING_RIGHT;
    case CSpandspG726::Packing::MsbFirst:
      return G726_PACKING_LEFT;
    default:
      return G726_PACKING_NONE;
  }
}

}  // namespace

// The rate is the code size times 8000 samples per second: 4 bits give 32000 bit/s. The null first
// argument makes spandsp allocate the state, which the destructor frees.
CSpandspG726::CSpandspG726(int codeSize, Coding coding, Packing packing)
    : m_codeSize(codeSize),
      m_coding(coding),
      m_packing(packing),
      m_state(g726_init(nullptr, codeSize * 8000, CodingOf(coding), PackingOf(packing))) {
  if (m_state == nullptr) throw std::runtime_error("g726_init refused the rate");
}

CSpandspG726::~CSpandspG726() { g726_free(m_state); }

// With G.711 codings spandsp reads and writes the sample arrays as bytes.
std::vector<std::uint8_t> CSpandspG726::Encode(const std::uint8_t* samples, std::size_t bytes) {
  // An odd last byte of linear input is dropped: 5 bytes make 2 samples.
  const std::size_t count = m_coding == Coding::Linear ? bytes / 2 : bytes;
  std::vector<std::int16_t> linear;
  const std::int16_t* input = reinterpret_cast<const std::int16_t*>(samples);
  if (m_coding == Coding::Linear) {
    // Copied because the caller's bytes need not be aligned for 16-bit access.
    linear.resize(count);
    std::memcpy(linear.data(), samples, 2 * count);  // little-endian host
    input = linear.data();
  }
  // Without packing there is one byte per sample, the largest case; the buffer is cut to the
  // written length afterwards.
  std::vector<std::uint8_t> codes(count + 8);
  const int written = g726_encode(m_state, codes.data(), input, static_cast<int>(count));
  codes.resize(static_cast<std::size_t>(written));
  return codes;
}

std::vector<std::uint8_t> CSpandspG726::Decode(const std::uint8_t* codes, std::size_t bytes) {
  // Each code word yields one sample: 10 packed bytes at 4 bits make 20.
  const std::size_t maxSamples = m_packing == Packing::None ? bytes : bytes * 8 / static_cast<std::size_t>(m_codeSize);
  std::vector<std::int16_t> out(maxSamples + 8);
  const int samples = g726_decode(m_state, out.data(), codes, static_cast<int>(bytes));
  // G.711 output fills the 16-bit array as single bytes, so only one byte per sample is copied
  // out.
  const std::size_t outBytes = static_cast<std::size_t>(samples) * (m_coding == Coding::Linear ? 2 : 1);
  std::vector<std::uint8_t> result(outBytes);
  std::memcpy(result.data(), out.data(), outBytes);
  return result;
}

// Nothing is allocated or checked here; the caller must provide room for the whole output.
int CSpandspG726::EncodeInto(std::uint8_t* codes, const std::int16_t* samples, int count) {
  return g726_encode(m_state, codes, samples, count);
}

int CSpandspG726::DecodeInto(std::int16_t* samples, const std::uint8_t* codes, int bytes) {
  return g726_decode(m_state, samples, codes, bytes);
}

std::vector<std::uint8_t> CSpandspG726::DecodeLimited(const std::uint8_t* codes, std::size_t count,
                                                      std::size_t& clipped) {
  // The loop below relies on one byte being one code word and one output being a 16-bit sample.
  if (m_coding != Coding::Linear || m_packing != Packing::None)
    throw std::logic_error("DecodeLimited needs linear coding without packing");
  // Counts this call only; earlier values are overwritten.
  clipped = 0;
  std::vector<std::uint8_t> result(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    std::int16_t sample = 0;
    // Decoding one code word at a time leaves the state describing exactly this sample when it is
    // read below.
    g726_decode(m_state, &sample, &codes[i], 1);
    // The state keeps the last reconstructed signal in the standard's floating form; spandsp
    // stores negative values with 0x400 subtracted. Exponent 14 or more: |SR| >= 8192.
    const int packed = m_state->sr[0];
    const bool negative = packed < 0;
    // The exponent sits above six mantissa bits. 928 is 14 * 64 + 32, so its exponent is 14; the
    // negative counterpart is stored as -96, and adding 0x400 gives 928 again.
    const int exponent = ((negative ? packed + 0x400 : packed) >> 6) & 15;
    int value = sample;
    if (exponent >= 14) {
      // The limits times 4: -8192 gives -32768 and 8191 gives 32764.
      value = negative ? -32768 : 32764;
      ++clipped;
    }
    result[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    result[2 * i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
  }
  return result;
}

}  // namespace KestraTest
