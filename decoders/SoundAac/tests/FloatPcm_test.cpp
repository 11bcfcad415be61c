// Float samples to 16-bit PCM: the rounding and limits of one sample, the interleaving (SIMD
// where the machine has it) against the sample-by-sample path, and the channel mix-down.
#include "FloatPcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using MyCamera::FloatToS16;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kLsb = 1.0f / 32768.0f;

struct Edge {
  float value;
  std::int16_t sample;
};

// Full scale, just beyond it, ties (to even), far out of range, infinities, NaN, zeros.
const Edge kEdges[] = {
    {0.0f, 0},
    {-0.0f, 0},
    {1e-40f, 0},
    {1.0f, 32767},
    {-1.0f, -32768},
    {std::nextafter(1.0f, 2.0f), 32767},
    {std::nextafter(-1.0f, -2.0f), -32768},
    {std::nextafter(1.0f, 0.0f), 32767},
    {32767 * kLsb, 32767},
    {32766.5f * kLsb, 32766},
    {32767.5f * kLsb, 32767},
    {-32767.5f * kLsb, -32768},
    {-32768.5f * kLsb, -32768},
    {0.5f * kLsb, 0},
    {1.5f * kLsb, 2},
    {2.5f * kLsb, 2},
    {-0.5f * kLsb, 0},
    {-1.5f * kLsb, -2},
    {-2.5f * kLsb, -2},
    {0.4f, 13107},
    {-0.3f, -9830},
    {65536.0f, 32767},
    {-65536.0f, -32768},
    {1e30f, 32767},
    {-1e30f, -32768},
    {kInf, 32767},
    {-kInf, -32768},
    {kNaN, -32768},
};

TEST(FloatPcm, OneSampleRoundsToEvenAndIsLimited) {
  for (const Edge& e : kEdges) EXPECT_EQ(FloatToS16(e.value), e.sample) << e.value;
}

// Channel c, sample i: the edge values in an order of the channel's own, so that neighbours
// in the interleaved PCM differ.
std::vector<std::vector<float>> MakePlanes(int channels, std::size_t samples) {
  std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
  const std::size_t edges = std::size(kEdges);
  for (int c = 0; c < channels; ++c)
    for (std::size_t i = 0; i < samples; ++i)
      planes[static_cast<std::size_t>(c)].push_back(kEdges[(i * (2 * c + 1) + 5 * c) % edges].value);
  return planes;
}

std::vector<std::uint8_t> Expected(const std::vector<const float*>& planes, std::size_t samples) {
  std::vector<std::uint8_t> pcm;
  for (std::size_t i = 0; i < samples; ++i)
    for (const float* plane : planes) {
      const auto v = static_cast<std::uint16_t>(FloatToS16(plane[i]));
      pcm.push_back(static_cast<std::uint8_t>(v & 0xFF));
      pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  return pcm;
}

// Counts around the vector widths (tails of 0 to 7 samples), the channel counts the decoder
// has paths for, and one plane given twice (a mono stream reported as stereo).
TEST(FloatPcm, InterleavedPcmOfBothPathsIsSampleBySample) {
  struct Layout {
    const char* name;
    int planes;
    std::vector<int> use;  // the plane of each PCM channel
  };
  const Layout layouts[] = {{"mono", 1, {0}},           {"stereo", 2, {0, 1}},   {"mono as stereo", 1, {0, 0}},
                            {"three", 3, {0, 1, 2}},    {"six", 6, {0, 1, 2, 3, 4, 5}}};
  for (const Layout& layout : layouts) {
    for (std::size_t samples : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 28u, 63u, 1024u}) {
      const auto data = MakePlanes(layout.planes, samples);
      std::vector<const float*> planes;
      for (int p : layout.use) planes.push_back(data[static_cast<std::size_t>(p)].data());
      const auto channels = static_cast<int>(planes.size());
      const std::vector<std::uint8_t> expected = Expected(planes, samples);
      const std::string where = std::string(layout.name) + ", " + std::to_string(samples) + " samples";
      // One byte more than needed: the conversion writes nothing beyond its samples.
      std::vector<std::uint8_t> fast(expected.size() + 1, 0xA5), portable(expected.size() + 1, 0xA5);
      MyCamera::PlanesToS16(planes.data(), channels, samples, fast.data());
      MyCamera::PlanesToS16Portable(planes.data(), channels, samples, portable.data());
      EXPECT_EQ(fast.back(), 0xA5) << where;
      EXPECT_EQ(portable.back(), 0xA5) << where;
      fast.pop_back();
      portable.pop_back();
      EXPECT_EQ(fast, expected) << where;
      EXPECT_EQ(portable, expected) << where;
    }
  }
}

// The mean of the channels, as a sum in channel order then one division: NaN stays NaN.
TEST(FloatPcm, MixDownIsTheMeanInChannelOrder) {
  for (int count : {1, 2, 3, 6}) {
    for (std::size_t samples : {1u, 7u, 33u, 1024u}) {
      const auto data = MakePlanes(count, samples);
      std::vector<const float*> planes;
      for (const auto& plane : data) planes.push_back(plane.data());
      std::vector<float> mixed(samples);
      MyCamera::MixDown(planes.data(), count, samples, mixed.data());
      for (std::size_t i = 0; i < samples; ++i) {
        float sum = 0;
        for (const float* plane : planes) sum += plane[i];
        const float mean = sum / static_cast<float>(count);
        if (std::isnan(mean))
          EXPECT_TRUE(std::isnan(mixed[i])) << count << " channels, sample " << i;
        else
          EXPECT_EQ(mixed[i], mean) << count << " channels, sample " << i;
      }
    }
  }
}

}  // namespace
