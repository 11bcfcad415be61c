// ITU-T G.726 adaptive differential PCM at 16, 24, 32 and 40 kbit/s (code words of 2, 3, 4
// and 5 bits), sample by sample in the integer arithmetic of the standard, with the
// packing of code words into bytes that the G.726 wavelizers use (least significant bit
// first: at 32 kbit/s the first sample of a pair is the low nibble).
#pragma once

#include <cstddef>
#include <cstdint>

enum G726Coding : std::int32_t {
  kG726MuLaw = 0,   // G.711 mu-law bytes
  kG726ALaw = 1,    // G.711 A-law bytes
  kG726Linear = 2,  // 16-bit linear samples
};

// Codec state. coding and codeSize are set by the caller; G726InitState resets the rest.
// The quantised differences and reconstructed signals are kept in the standard's 11-bit
// floating form: sign (bit 10), 4-bit exponent, 6-bit mantissa (32 is zero).
struct G726State {
  std::int32_t coding = kG726Linear;
  std::int32_t codeSize = 4;  // bits per code word, 2 to 5
  std::int32_t dms = 0;       // short-term average of the quantised magnitude
  std::int32_t dml = 0;       // long-term average
  std::int32_t ap = 0;        // speed-control parameter
  std::int32_t a[2] = {};     // pole coefficients A1, A2
  std::int32_t b[6] = {};     // zero coefficients B1 to B6
  std::int32_t dq[6] = {};    // past quantised differences DQ1 to DQ6
  std::int32_t pk[2] = {};    // signs of the past two partial signals PK1, PK2
  std::int32_t sr[2] = {};    // past two reconstructed signals SR1, SR2
  std::int32_t td = 0;        // tone detected
  std::int32_t yl = 0;        // slow (locked) scale factor
  std::int32_t yu = 0;        // fast (unlocked) scale factor
};

// Resets the adaptive variables: DMS, DML, AP, A, B, PK, TD 0; DQ and SR 32 (zero);
// YL 34816; YU 544. Coding and code size stay as the caller set them.
void G726InitState(G726State& state);

// One sample. Encoding: value is a sample in the state's coding (a 16-bit sample, or a
// G.711 byte) and the result is the code word. Decoding: value is a code word (its low
// code-size bits) and the result is a sample: with linear coding the reconstructed signal
// limited to -8192..8191 times 4; with G.711 codings the byte after the standard's
// synchronous coding adjustment. A state with a code size outside 2..5 or an unknown
// coding answers 0 and is not changed.
int G726Step(int value, bool encode, G726State& state);

// Encodes inputBytes of samples into out and answers the number of bits written
// (samples x code size). Linear coding reads 16-bit little-endian samples (an odd last byte
// is ignored); G.711 codings read one byte per sample. Only the code words' bits of out
// are changed; out must hold G726EncodedBytes(state, inputBytes) bytes.
std::size_t G726EncodeBlock(std::uint8_t* out, G726State& state, const std::uint8_t* samples,
                            std::size_t inputBytes);

// Decodes every whole code word of the first inputBits bits of codes and answers the
// number of bytes written: two per sample (16-bit little-endian) with linear coding, one
// otherwise. out must hold G726DecodedBytes(state, inputBits) bytes.
std::size_t G726DecodeBlock(G726State& state, std::uint8_t* out, const std::uint8_t* codes,
                            std::size_t inputBits);

// Output sizes of the two block operations.
std::size_t G726EncodedBytes(const G726State& state, std::size_t inputBytes);
std::size_t G726DecodedBytes(const G726State& state, std::size_t inputBits);
