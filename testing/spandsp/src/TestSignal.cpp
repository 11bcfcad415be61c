/*
 * Builds a test signal as 16-bit little-endian PCM at 8000 samples per second: a sine sweeping
 * from 100 towards 3500 Hz, plus Gaussian noise from a fixed seed, so repeated calls agree.
 */
#include "spandsp_peer/TestSignal.h"

#include <cmath>
#include <numbers>
#include <random>

namespace KestraTest {

std::vector<std::uint8_t> ChirpWithNoise(double seconds, double amplitude) {
  const auto count = static_cast<std::size_t>(seconds * 8000);
  std::vector<std::uint8_t> pcm(2 * count);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 1);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    // Summing the phase per sample keeps the sine continuous while its frequency moves.
    phase += 2 * std::numbers::pi * (100 + 3400 * t / seconds) / 8000;
    const double v = amplitude * (32767 * std::sin(phase) + 1500 * noise(rng));
    const auto s = static_cast<int>(std::lround(std::fmax(-32768, std::fmin(32767, v))));
    pcm[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
    pcm[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
  }
  return pcm;
}

}  // namespace KestraTest
