#include "platform/portal/ei_layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform::portal {
namespace {

bool Usable(const Region& r) { return r.width > 0 && r.height > 0; }

std::int64_t DistanceSquared(const Region& r, LayoutPoint p, LayoutPoint* nearest) {
  nearest->x = std::clamp(p.x, r.x, r.x + r.width - 1);
  nearest->y = std::clamp(p.y, r.y, r.y + r.height - 1);
  const std::int64_t dx = std::int64_t{p.x} - nearest->x;
  const std::int64_t dy = std::int64_t{p.y} - nearest->y;
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<Landing> LandingFor(const std::vector<Region>& regions, LayoutPoint point) {
  std::optional<Landing> best;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!Usable(regions[i])) continue;
    LayoutPoint nearest;
    const std::int64_t distance = DistanceSquared(regions[i], point, &nearest);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = Landing{i, nearest};
      if (distance == 0) break;
    }
  }
  return best;
}

std::vector<LayoutPoint> MotionsTo(const std::vector<Region>& regions, const Landing& landing) {
  const std::size_t usable =
      static_cast<std::size_t>(std::count_if(regions.begin(), regions.end(), [](const Region& r) { return Usable(r); }));
  std::vector<LayoutPoint> motions;
  if (usable > 1 && landing.region < regions.size()) {
    const Region& r = regions[landing.region];
    const LayoutPoint centre{r.x + r.width / 2, r.y + r.height / 2};
    if (centre != landing.point) motions.push_back(centre);
  }
  motions.push_back(landing.point);
  return motions;
}

}  // namespace platform::portal
