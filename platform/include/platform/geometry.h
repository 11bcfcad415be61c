// Points, sizes and rectangles in device, picture or grid units, as the window interfaces pass them.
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

// Left and top inside, right and bottom just outside.
struct RECT {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};

}  // namespace platform
