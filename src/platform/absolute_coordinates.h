// The inverse of the program's pixel-to-absolute scaling: where the desktop puts the pointer for an
// absolute coordinate (0..65535 spans pixel 0..size-1 of the primary monitor). Shared by both
// backends so that a click at the cursor never moves the cursor. Any thread.
#pragma once
#include <cmath>
#include <cstdint>

namespace platform {

inline std::int32_t AbsoluteToPixel(std::int32_t absolute, int size) {
  if (size <= 1) return 0;
  const double pixel = std::round(static_cast<double>(absolute) * (size - 1) / 65535.0);
  return static_cast<std::int32_t>(pixel);
}

}  // namespace platform
