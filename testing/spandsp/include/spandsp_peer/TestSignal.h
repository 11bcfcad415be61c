// The test signal of the G.726 tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace KestraTest {

// 8 kHz mono, 16-bit little-endian: a sine sweep from 100 Hz to 3500 Hz over the whole
// length plus Gaussian noise (fixed seed), scaled by amplitude (1.0: full-scale sweep) and
// limited to 16 bits.
std::vector<std::uint8_t> ChirpWithNoise(double seconds, double amplitude);

}  // namespace KestraTest
