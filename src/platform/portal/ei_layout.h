// The outputs as EIS gives them (the regions of its absolute pointer, in the compositor's logical
// coordinates), and where an absolute move lands on them. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/common/output_layout.h"

namespace platform::portal {

using Region = OutputRect;

struct LayoutPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const LayoutPoint&, const LayoutPoint&) = default;
};

// The output the program treats as primary, by the rule every Wayland backend follows.
inline std::optional<Region> PrimaryRegion(const std::vector<Region>& regions) { return PrimaryOutput(regions); }

// The region that holds the point, or failing that the nearest point of the nearest region: EIS
// drops a motion outside every region.
struct Landing {
  std::size_t region = 0;
  LayoutPoint point;
};
std::optional<Landing> LandingFor(const std::vector<Region>& regions, LayoutPoint point);

// The motions that put the pointer on a landing. Where there are several outputs the first goes to
// the centre of the landing's output: Plasma 6 holds back, by its edge barrier, a move that crosses
// into another output and ends near the edge, and the pointer may be on any output by now.
std::vector<LayoutPoint> MotionsTo(const std::vector<Region>& regions, const Landing& landing);

}  // namespace platform::portal
