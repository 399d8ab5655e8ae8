// The preset intervals of the preset combo box, in its order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IntervalPreset {
  std::string label;
  std::uint32_t ms = 0;
};

std::vector<IntervalPreset> DefaultIntervalPresets();
