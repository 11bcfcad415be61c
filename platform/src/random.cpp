/*
 * Hands out 32-bit pseudo-random numbers from one generator that all threads share.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <chrono>
#include <mutex>
#include <random>

namespace platform {

namespace {

std::mt19937_64 MakeGenerator() {
  std::uint64_t seed[4] = {};
  // A short or failed read puts the clock into seed[0], so seeding goes on either way.
  if (::getrandom(seed, sizeof seed, 0) != static_cast<ssize_t>(sizeof seed))
    seed[0] = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::seed_seq sequence{static_cast<std::uint32_t>(seed[0]), static_cast<std::uint32_t>(seed[0] >> 32),
                         static_cast<std::uint32_t>(seed[1]), static_cast<std::uint32_t>(seed[1] >> 32),
                         static_cast<std::uint32_t>(seed[2]), static_cast<std::uint32_t>(seed[3])};
  return std::mt19937_64(sequence);
}

}  // namespace

std::uint32_t Random32() {
  static std::mutex lock;
  // Built once on the first call, even when threads race; later draws change its state and need
  // the lock.
  static std::mt19937_64 generator = MakeGenerator();
  std::lock_guard<std::mutex> hold(lock);
  return static_cast<std::uint32_t>(generator() >> 32);
}

}  // namespace platform
