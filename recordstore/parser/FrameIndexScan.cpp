#include "recordstore/FrameIndexScan.h"

#include "platform/bytes.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KESTRA_INDEX_SCAN_AVX2 1
#endif

FrameIndexScan ScanFrameIndexScalar(const std::uint8_t* entries, std::size_t count, std::uint64_t fileSize) {
  std::uint64_t end = 0;
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t offset = platform::LoadLe32(entries + 8 * i);
    const std::uint32_t size = platform::LoadLe32(entries + 8 * i + 4);
    end = std::max(end, std::uint64_t{offset} + size);
    largest = std::max(largest, size);
  }
  return {end <= fileSize, largest};
}

#ifdef KESTRA_INDEX_SCAN_AVX2
namespace {

// Four entries a vector, each a 64-bit lane (offset low, size high; x86 is little-endian).
// offset + size in 64 bits leaves the 32-bit sum in the low half and its carry in the high
// half of the lane, so an unsigned 32-bit maximum over such lanes keeps the largest sum and
// any carry apart; the same maximum over the raw lanes keeps the largest size in the high
// halves.
__attribute__((target("avx2"))) FrameIndexScan ScanAvx2(const std::uint8_t* entries, std::size_t count,
                                                        std::uint64_t fileSize) {
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  __m256i sums = _mm256_setzero_si256();
  __m256i raw = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + 8 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(entries + 8 * i + 32));
    const __m256i sa = _mm256_add_epi64(_mm256_and_si256(a, low), _mm256_srli_epi64(a, 32));
    const __m256i sb = _mm256_add_epi64(_mm256_and_si256(b, low), _mm256_srli_epi64(b, 32));
    sums = _mm256_max_epu32(sums, _mm256_max_epu32(sa, sb));
    raw = _mm256_max_epu32(raw, _mm256_max_epu32(a, b));
  }
  alignas(32) std::uint32_t sumLanes[8], rawLanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(sumLanes), sums);
  _mm256_store_si256(reinterpret_cast<__m256i*>(rawLanes), raw);
  bool carry = false;
  std::uint32_t largestSum = 0, largest = 0;
  for (int lane = 0; lane < 8; lane += 2) {
    largestSum = std::max(largestSum, sumLanes[lane]);
    carry = carry || sumLanes[lane + 1] != 0;
    largest = std::max(largest, rawLanes[lane + 1]);
  }
  const FrameIndexScan rest = ScanFrameIndexScalar(entries + 8 * i, count - i, fileSize);
  return {rest.inside && !carry && largestSum <= fileSize, std::max(largest, rest.largestFrame)};
}

}  // namespace
#endif

FrameIndexScan ScanFrameIndex(const std::uint8_t* entries, std::size_t count, std::uint64_t fileSize) {
#ifdef KESTRA_INDEX_SCAN_AVX2
  // The vector check needs sums that carry out of 32 bits to be outside the file.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && fileSize <= 0xFFFFFFFFu) return ScanAvx2(entries, count, fileSize);
#endif
  return ScanFrameIndexScalar(entries, count, fileSize);
}
