// The process's own random numbers: one generator seeded once from the system's random
// source, shared by every thread under a lock. Nothing here touches the C library's rand.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t Random32();

}  // namespace platform
