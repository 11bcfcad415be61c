// Decoded float samples (-1..1) to interleaved 16-bit little-endian PCM: v x 32768 rounded
// to nearest (ties to even) and limited to -32768..32767; NaN gives -32768.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace MyCamera {

inline std::int16_t FloatToS16(float v) {
  const float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (!(s > -32768.0f)) return -32768;
  return static_cast<std::int16_t>(std::lrintf(s));
}

// samples of each of channels planes (a plane may be given more than once) into
// samples x channels interleaved 16-bit samples at out. SIMD where the machine has it.
void PlanesToS16(const float* const* planes, int channels, std::size_t samples, std::uint8_t* out);

// The same, one sample at a time (the fallback, and the reference of the SIMD path).
void PlanesToS16Portable(const float* const* planes, int channels, std::size_t samples, std::uint8_t* out);

// The mean of count planes, sample by sample, summed in plane order.
void MixDown(const float* const* planes, int count, std::size_t samples, float* out);

}  // namespace MyCamera
