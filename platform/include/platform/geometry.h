// Points and sizes in device or picture pixels, as the window interfaces pass them.
#pragma once

#include <cstdint>

namespace platform {

struct POINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct SIZE {
  std::int32_t cx = 0;
  std::int32_t cy = 0;
};

}  // namespace platform
