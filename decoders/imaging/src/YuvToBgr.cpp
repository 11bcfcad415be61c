/*
 * Turns 4:2:0 planes into packed BGR rows with 16-bit fixed-point arithmetic.
 * YuvToBgrCoefficientsFor first builds the factors for a matrix and range, and the caller passes
 * them to every conversion. ConvertYuv420ToBgr then picks a path at run time: with SSSE3,
 * ConvertSsse3 walks the picture in row pairs, giving each row to 32-pixel AVX2 blocks where
 * available, then 16-pixel blocks, then ScalarRows for the rest; otherwise ScalarRows does
 * everything. Every path must round, add and clamp in the same order, so a change to the
 * arithmetic in one has to be made in all three.
 */
#include "imaging/YuvToBgr.h"

#include <algorithm>
#include <array>

extern "C" {
#include <libswscale/swscale.h>
}

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only x86 builds define this; elsewhere the name counts as 0 in the #if tests below and just the
// scalar form is compiled. The vector functions carry their own target attributes, so the file
// itself needs no special instruction-set flags.
#define KESTRA_YUV_SSSE3 1
#endif

namespace imaging {

namespace {

// pmulhw: the high half of the 32-bit product (rounded down).
inline int MulHigh(int a, int b) { return (a * b) >> 16; }

// Does for one value what packus does for a vector: negative sums become 0 and sums above 255
// become 255.
inline std::uint8_t Clamp(int value) {
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The scaler's rounding of its 16.16 coefficients scaled by 2^13 (or offsets by 2^3).
std::int16_t RoundToInt16(std::int64_t f) {
  // Adding half before the shift rounds to nearest. The limited-range luma factor 76309, scaled by
  // 2^13, is 9538.625 in units of 2^16 and becomes 9539.
  const std::int64_t r = (f + (1 << 15)) >> 16;
  // Out-of-range values stick at the 16-bit ends instead of wrapping. With 13 fraction bits,
  // factors just below 4 still fit.
  return static_cast<std::int16_t>(r < -0x7FFF ? -0x8000 : r > 0x7FFF ? 0x7FFF : r);
}

// Rows [first, first + count) of the scalar form, pixels [x0, width).
void ScalarRows(const YuvPlanes& p, int width, int first, int count, int x0, std::uint8_t* destination,
                int pitch, const YuvToBgrCoefficients& k) {
  // Both y and x0 are picture coordinates, not offsets into the strip: destination is the address
  // of row 0, and y / 2 finds the right chroma row only when y counts from the top.
  for (int y = first; y < first + count; ++y) {
    const std::uint8_t* luma = p.data[0] + std::ptrdiff_t(y) * p.linesize[0];
    const std::uint8_t* u = p.data[1] + std::ptrdiff_t(y / 2) * p.linesize[1];
    const std::uint8_t* v = p.data[2] + std::ptrdiff_t(y / 2) * p.linesize[2];
    std::uint8_t* out = destination + std::ptrdiff_t(y) * pitch + std::ptrdiff_t(x0) * 3;
    for (int x = x0; x < width; ++x, out += 3) {
      // No sum comes near the 16-bit limits, so the vector path's saturating adds are plain adds.
      const int us = u[x / 2] * 8 - 1024, vs = v[x / 2] * 8 - 1024;
      // Limited range, luma 235: (1880 - 128) * 9539 >> 16 = 255. Luma 16 gives 0, and luma 0
      // gives -19, which Clamp raises to 0 unless chroma lifts the sum.
      const int ys = MulHigh(luma[x] * 8 - k.lumaOffset, k.luma);
      out[0] = Clamp(ys + MulHigh(us, k.blueU));
      // The two green products are rounded down separately and then added, as the vector code
      // does. Adding them before the shift could change the result by one.
      out[1] = Clamp(ys + (MulHigh(us, k.greenU) + MulHigh(vs, k.greenV)));
      out[2] = Clamp(ys + MulHigh(vs, k.redV));
    }
  }
}

#if KESTRA_YUV_SSSE3

// pshufb masks that spread 16 bytes of one channel over the 48 bytes of 16 BGR pixels:
// kSpread[chunk][channel].
constexpr std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> MakeSpread() {
  std::array<std::array<std::array<std::int8_t, 16>, 3>, 3> masks{};
  for (int chunk = 0; chunk < 3; ++chunk)
    for (int channel = 0; channel < 3; ++channel)
      for (int i = 0; i < 16; ++i) {
        // k is the byte's position within the 48 output bytes, so k % 3 is its channel and k / 3
        // its pixel. In chunk 1, i = 2 gives k = 18: blue of pixel 6. The value -128 has its top
        // bit set, which makes pshufb write zero, so three shuffled channels can be ORed together.
        const int k = chunk * 16 + i;
        masks[chunk][channel][i] = static_cast<std::int8_t>(k % 3 == channel ? k / 3 : -128);
      }
  return masks;
}
constexpr auto kSpread = MakeSpread();

__attribute__((target("ssse3"))) inline __m128i Channel(__m128i ys, __m128i chroma) {
  return _mm_adds_epi16(ys, chroma);
}

// The streaming form faults on an address that is not 16-byte aligned, so it may be chosen only
// after the alignment check in ConvertSsse3.
template <bool Stream>
__attribute__((target("ssse3"))) inline void Store(std::uint8_t* at, __m128i value) {
  if constexpr (Stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// 16 pixels of one row from their luma and the doubled chroma terms.
template <bool Stream>
__attribute__((target("ssse3"))) inline void Pixels16(const std::uint8_t* luma, std::uint8_t* out,
                                                      const __m128i chroma[3][2], __m128i kLuma,
                                                      __m128i kOffset, const __m128i spread[3][3]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
  __m128i ys[2] = {_mm_unpacklo_epi8(y8, zero), _mm_unpackhi_epi8(y8, zero)};
  // The samples were widened to 16 bits by unpacking with zero, so the largest shifted value is
  // 2040, and the signed subtraction and multiply cannot overflow for the offsets used here.
  for (__m128i& half : ys) half = _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(half, 3), kOffset), kLuma);
  __m128i channel[3];
  // Packing with unsigned saturation is the clamp to 0..255, and it puts the two halves back in
  // pixel order.
  for (int c = 0; c < 3; ++c)
    channel[c] = _mm_packus_epi16(Channel(ys[0], chroma[c][0]), Channel(ys[1], chroma[c][1]));
  for (int chunk = 0; chunk < 3; ++chunk) {
    const __m128i bgr = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channel[0], spread[chunk][0]),
                                                  _mm_shuffle_epi8(channel[1], spread[chunk][1])),
                                     _mm_shuffle_epi8(channel[2], spread[chunk][2]));
    Store<Stream>(out + chunk * 16, bgr);
  }
}

// Pixels [x0, x0 + 16 * blocks) of one or two rows that share their chroma row.
template <bool Stream>
__attribute__((target("ssse3"))) void RowPair(const std::uint8_t* const luma[2], int rows, const std::uint8_t* u,
                                              const std::uint8_t* v, std::uint8_t* const out[2], int x0, int blocks,
                                              const YuvToBgrCoefficients& k, const __m128i spread[3][3]) {
  // Requires an even x0, since x / 2 must land on the first chroma sample of a block. Each block
  // reads 16 luma bytes a row and exactly 8 bytes of each chroma plane, so no load passes the
  // block's pixels.
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set1_epi16(1024);
  const __m128i kLuma = _mm_set1_epi16(k.luma), kOffset = _mm_set1_epi16(k.lumaOffset);
  const __m128i kBlueU = _mm_set1_epi16(k.blueU), kGreenU = _mm_set1_epi16(k.greenU);
  const __m128i kGreenV = _mm_set1_epi16(k.greenV), kRedV = _mm_set1_epi16(k.redV);
  for (int block = 0; block < blocks; ++block) {
    const int x = x0 + block * 16;
    const __m128i us = _mm_sub_epi16(
        _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2)), zero), 3), bias);
    const __m128i vs = _mm_sub_epi16(
        _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2)), zero), 3), bias);
    const __m128i terms[3] = {
        _mm_mulhi_epi16(us, kBlueU),
        _mm_adds_epi16(_mm_mulhi_epi16(us, kGreenU), _mm_mulhi_epi16(vs, kGreenV)),
        _mm_mulhi_epi16(vs, kRedV)};
    // Each chroma term serves two neighbouring pixels.
    __m128i chroma[3][2];
    for (int c = 0; c < 3; ++c) {
      // Interleaving a register with itself doubles each term: a b c d becomes a a b b c c d d.
      // The low half serves pixels 0-7 and the high half pixels 8-15.
      chroma[c][0] = _mm_unpacklo_epi16(terms[c], terms[c]);
      chroma[c][1] = _mm_unpackhi_epi16(terms[c], terms[c]);
    }
    // The chroma terms are computed once and used for both rows of the pair.
    for (int r = 0; r < rows; ++r)
      Pixels16<Stream>(luma[r] + x, out[r] + std::ptrdiff_t(x) * 3, chroma, kLuma, kOffset, spread);
  }
}

// Stores stay 16 bytes wide even for AVX2 blocks, so 16-byte row alignment is enough for the
// streaming form here too.
template <bool Stream>
__attribute__((target("avx2"))) inline void Store128(std::uint8_t* at, __m128i value) {
  if constexpr (Stream)
    _mm_stream_si128(reinterpret_cast<__m128i*>(at), value);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// As RowPair, 32 pixels a block. Each 128-bit lane holds 16 pixels in order: the unpacks and
// packs of AVX2 stay within lanes, and so do the chroma doubling and the BGR spreading.
template <bool Stream>
__attribute__((target("avx2"))) void RowPairAvx2(const std::uint8_t* const luma[2], int rows,
                                                 const std::uint8_t* u, const std::uint8_t* v,
                                                 std::uint8_t* const out[2], int blocks,
                                                 const YuvToBgrCoefficients& k, const __m128i spread[3][3]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bias = _mm256_set1_epi16(1024);
  const __m256i kLuma = _mm256_set1_epi16(k.luma), kOffset = _mm256_set1_epi16(k.lumaOffset);
  const __m256i kBlueU = _mm256_set1_epi16(k.blueU), kGreenU = _mm256_set1_epi16(k.greenU);
  const __m256i kGreenV = _mm256_set1_epi16(k.greenV), kRedV = _mm256_set1_epi16(k.redV);
  __m256i wide[3][3];
  // The AVX2 byte shuffle works within each lane, so both lanes need the same 16-byte mask.
  for (int chunk = 0; chunk < 3; ++chunk)
    for (int c = 0; c < 3; ++c) wide[chunk][c] = _mm256_broadcastsi128_si256(spread[chunk][c]);
  for (int block = 0; block < blocks; ++block) {
    const __m256i us = _mm256_sub_epi16(
        _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + block * 16))), 3), bias);
    const __m256i vs = _mm256_sub_epi16(
        _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + block * 16))), 3), bias);
    const __m256i terms[3] = {
        _mm256_mulhi_epi16(us, kBlueU),
        _mm256_adds_epi16(_mm256_mulhi_epi16(us, kGreenU), _mm256_mulhi_epi16(vs, kGreenV)),
        _mm256_mulhi_epi16(vs, kRedV)};
    // Lanes: terms 0-7 | 8-15; doubled, low 0-3 | 8-11 and high 4-7 | 12-15, which meet the
    // luma unpacks' pixels 0-7 | 16-23 and 8-15 | 24-31.
    __m256i chroma[3][2];
    for (int c = 0; c < 3; ++c) {
      chroma[c][0] = _mm256_unpacklo_epi16(terms[c], terms[c]);
      chroma[c][1] = _mm256_unpackhi_epi16(terms[c], terms[c]);
    }
    for (int r = 0; r < rows; ++r) {
      const __m256i y8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma[r] + block * 32));
      __m256i ys[2] = {_mm256_unpacklo_epi8(y8, zero), _mm256_unpackhi_epi8(y8, zero)};
      for (__m256i& half : ys)
        half = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(half, 3), kOffset), kLuma);
      __m256i channel[3];
      for (int c = 0; c < 3; ++c)
        channel[c] = _mm256_packus_epi16(_mm256_adds_epi16(ys[0], chroma[c][0]),
                                         _mm256_adds_epi16(ys[1], chroma[c][1]));
      // 32 pixels take 96 bytes. There is no x0 here: these blocks start at the left edge, and
      // RowPair continues after them.
      std::uint8_t* at = out[r] + block * 96;
      for (int chunk = 0; chunk < 3; ++chunk) {
        const __m256i bgr = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(channel[0], wide[chunk][0]),
                                                            _mm256_shuffle_epi8(channel[1], wide[chunk][1])),
                                            _mm256_shuffle_epi8(channel[2], wide[chunk][2]));
        // The low lane holds pixels 0-15, bytes 0-47 of the block, and the high lane pixels 16-31,
        // bytes 48-95. The lanes are therefore written 48 bytes apart rather than as one 32-byte
        // store.
        Store128<Stream>(at + chunk * 16, _mm256_castsi256_si128(bgr));
        Store128<Stream>(at + 48 + chunk * 16, _mm256_extracti128_si256(bgr, 1));
      }
    }
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// May run only where HasSsse3 is true. AVX2 is tested separately inside.
__attribute__((target("ssse3"))) void ConvertSsse3(const YuvPlanes& p, int width, int height,
                                                   std::uint8_t* destination, int pitch,
                                                   const YuvToBgrCoefficients& k, bool streaming) {
  __m128i spread[3][3];
  for (int chunk = 0; chunk < 3; ++chunk)
    for (int c = 0; c < 3; ++c)
      spread[chunk][c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSpread[chunk][c].data()));
  const bool avx2 = HasAvx2();
  const int wideBlocks = avx2 ? width / 32 : 0;
  // Width 50 with AVX2 gives one 32-pixel block, one 16-pixel block and 2 scalar pixels; without
  // AVX2, three 16-pixel blocks and the same 2. A width below 16 is wholly scalar.
  const int blocks = (width - wideBlocks * 32) / 16;
  // Since done is a multiple of 16, the scalar tail starts on a fresh chroma sample.
  const int done = wideBlocks * 32 + blocks * 16;
  // Streaming stores need 16-byte aligned rows; blocks start 48 bytes apart.
  const bool aligned = streaming && (reinterpret_cast<std::uintptr_t>(destination) & 15) == 0 && (pitch & 15) == 0;
  for (int y = 0; y < height; y += 2) {
    // With an odd height the last pass has one row. Both pointers of luma and out then name that
    // same row, and only index 0 is used.
    const int rows = std::min(2, height - y);
    const std::uint8_t* luma[2] = {p.data[0] + std::ptrdiff_t(y) * p.linesize[0],
                                   p.data[0] + std::ptrdiff_t(y + rows - 1) * p.linesize[0]};
    std::uint8_t* out[2] = {destination + std::ptrdiff_t(y) * pitch,
                            destination + std::ptrdiff_t(y + rows - 1) * pitch};
    const std::uint8_t* u = p.data[1] + std::ptrdiff_t(y / 2) * p.linesize[1];
    const std::uint8_t* v = p.data[2] + std::ptrdiff_t(y / 2) * p.linesize[2];
    if (aligned) {
      if (wideBlocks > 0) RowPairAvx2<true>(luma, rows, u, v, out, wideBlocks, k, spread);
      RowPair<true>(luma, rows, u, v, out, wideBlocks * 32, blocks, k, spread);
    } else {
      if (wideBlocks > 0) RowPairAvx2<false>(luma, rows, u, v, out, wideBlocks, k, spread);
      RowPair<false>(luma, rows, u, v, out, wideBlocks * 32, blocks, k, spread);
    }
    // The tail writes single bytes, so the row's end is never passed, whatever the width.
    if (done < width) ScalarRows(p, width, y, rows, done, destination, pitch, k);
  }
  // Streaming stores are weakly ordered. The fence puts them before any later store, such as one
  // that tells another thread the picture is ready.
  if (aligned) _mm_sfence();
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

}  // namespace

YuvToBgrCoefficients YuvToBgrCoefficientsFor(int colorspace, bool fullRange) {
  // The scaler's own table (crv, cbu, cgu, cgv in 16.16, limited-range chroma), scaled as it
  // scales it for its packed-RGB converter with neutral brightness, contrast and saturation.
  const int* table = sws_getCoefficients(colorspace);
  // The green terms are negated here so that every later step simply adds its terms.
  std::int64_t crv = table[0], cbu = table[1], cgu = -table[2], cgv = -table[3];
  std::int64_t cy = 1 << 16, oy = 0;
  if (!fullRange) {
    // Limited-range luma spans 219 steps, 16 to 235, and is stretched to 255: 65536 * 255 / 219 =
    // 76309. The offset 16 becomes 128 after scaling by 2^3, matching samples multiplied by 8.
    cy = cy * 255 / 219;
    oy = std::int64_t(16) << 16;
  } else {
    // The table expects chroma spanning 224 steps; full-range chroma spans 255, so its factors
    // shrink. Luma keeps factor 1.0, stored as 8192, which returns the sample unchanged: 255 * 8 *
    // 8192 >> 16 = 255.
    crv = crv * 224 / 255;
    cbu = cbu * 224 / 255;
    cgu = cgu * 224 / 255;
    cgv = cgv * 224 / 255;
  }
  YuvToBgrCoefficients k;
  k.luma = RoundToInt16(cy * (1 << 13));
  k.lumaOffset = RoundToInt16(oy * (1 << 3));
  k.blueU = RoundToInt16(cbu * (1 << 13));
  k.greenU = RoundToInt16(cgu * (1 << 13));
  k.greenV = RoundToInt16(cgv * (1 << 13));
  k.redV = RoundToInt16(crv * (1 << 13));
  return k;
}

// CBgrConverter::SetUp asks this before choosing the direct conversion. It uses the same test as
// the dispatch in ConvertYuv420ToBgr, so a direct conversion chosen there takes the vector path.
bool HasDirectYuvToBgr() {
#if KESTRA_YUV_SSSE3
  return HasSsse3();
#else
  return false;
#endif
}

void ConvertYuv420ToBgrScalar(const YuvPlanes& planes, int width, int height, std::uint8_t* destination,
                              int pitch, const YuvToBgrCoefficients& k) {
  ScalarRows(planes, width, 0, height, 0, destination, pitch, k);
}

void ConvertYuv420ToBgr(const YuvPlanes& planes, int width, int height, std::uint8_t* destination, int pitch,
                        const YuvToBgrCoefficients& k, bool streaming) {
#if KESTRA_YUV_SSSE3
  if (HasSsse3()) {
    ConvertSsse3(planes, width, height, destination, pitch, k, streaming);
    return;
  }
#endif
  // The scalar form has no streaming stores, so streaming has no effect here.
  ConvertYuv420ToBgrScalar(planes, width, height, destination, pitch, k);
}

}  // namespace imaging
