#include "FloatPcm.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace MyCamera {

namespace {

void Put(std::uint8_t* to, std::int16_t sample) {
  const auto v = static_cast<std::uint16_t>(sample);
  to[0] = static_cast<std::uint8_t>(v & 0xFF);
  to[1] = static_cast<std::uint8_t>(v >> 8);
}

#if defined(__SSE2__)
// Four samples to 32 bits: cvtps2dq rounds to nearest-even like lrintf; a value at or above
// 32767 is limited first (cvtps2dq gives INT_MIN beyond 2^31), everything lower (and NaN,
// which minps passes on from its second operand) is limited by the signed pack.
inline __m128i Round4(const float* from) {
  const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(from), _mm_set1_ps(32768.0f));
  return _mm_cvtps_epi32(_mm_min_ps(_mm_set1_ps(32767.0f), scaled));
}
#endif

}  // namespace

void PlanesToS16Portable(const float* const* planes, int channels, std::size_t samples, std::uint8_t* out) {
  const auto stride = static_cast<std::size_t>(channels) * 2;
  for (int c = 0; c < channels; ++c) {
    const float* from = planes[c];
    std::uint8_t* to = out + 2 * c;
    for (std::size_t i = 0; i < samples; ++i, to += stride) Put(to, FloatToS16(from[i]));
  }
}

void PlanesToS16(const float* const* planes, int channels, std::size_t samples, std::uint8_t* out) {
#if defined(__SSE2__)
  // x86 is little-endian: the 16-bit lanes are the bytes in PCM order.
  if (channels == 1) {
    const float* from = planes[0];
    std::size_t i = 0;
    for (; i + 8 <= samples; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(Round4(from + i), Round4(from + i + 4)));
    for (; i < samples; ++i) Put(out + 2 * i, FloatToS16(from[i]));
    return;
  }
  if (channels == 2) {
    const float* left = planes[0];
    const float* right = planes[1];
    std::size_t i = 0;
    for (; i + 4 <= samples; i += 4) {
      const __m128i l = Round4(left + i), r = Round4(right + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                       _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
    for (; i < samples; ++i) {
      Put(out + 4 * i, FloatToS16(left[i]));
      Put(out + 4 * i + 2, FloatToS16(right[i]));
    }
    return;
  }
#endif
  PlanesToS16Portable(planes, channels, samples, out);
}

void MixDown(const float* const* planes, int count, std::size_t samples, float* out) {
  // Plane by plane, so that the loops vectorise; the sums are the same as sample by sample.
  for (std::size_t i = 0; i < samples; ++i) out[i] = 0.0f + planes[0][i];
  for (int k = 1; k < count; ++k) {
    const float* from = planes[k];
    for (std::size_t i = 0; i < samples; ++i) out[i] += from[i];
  }
  const auto divisor = static_cast<float>(count);
  for (std::size_t i = 0; i < samples; ++i) out[i] /= divisor;
}

}  // namespace MyCamera
