#include "platform/common/output_layout.h"

#include <algorithm>

#include "platform/absolute_coordinates.h"

namespace platform {
namespace {

bool Usable(const OutputRect& o) { return o.width > 0 && o.height > 0; }

std::uint32_t ClampInto(std::int64_t v, std::int32_t extent) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::int64_t{extent} - 1));
}

}  // namespace

std::optional<OutputRect> BoundingBox(const std::vector<OutputRect>& outputs) {
  std::optional<OutputRect> box;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  for (const OutputRect& o : outputs) {
    if (!Usable(o)) continue;
    if (!box) {
      box = OutputRect{o.x, o.y, 0, 0};
      right = std::int64_t{o.x} + o.width;
      bottom = std::int64_t{o.y} + o.height;
      continue;
    }
    box->x = std::min(box->x, o.x);
    box->y = std::min(box->y, o.y);
    right = std::max(right, std::int64_t{o.x} + o.width);
    bottom = std::max(bottom, std::int64_t{o.y} + o.height);
  }
  if (!box) return std::nullopt;
  box->width = static_cast<std::int32_t>(right - box->x);
  box->height = static_cast<std::int32_t>(bottom - box->y);
  return box;
}

std::optional<OutputRect> PrimaryOutput(const std::vector<OutputRect>& outputs) {
  const std::optional<OutputRect> box = BoundingBox(outputs);
  if (!box) return std::nullopt;
  // Nearest to the layout's top-left corner: the left one of a row whose heights differ, the top one
  // of a column whose widths differ.
  auto distance = [&](const OutputRect& o) {
    const std::int64_t dx = std::int64_t{o.x} - box->x;
    const std::int64_t dy = std::int64_t{o.y} - box->y;
    return dx * dx + dy * dy;
  };
  std::optional<OutputRect> best;
  for (const OutputRect& o : outputs) {
    if (!Usable(o)) continue;
    if (o.x == 0 && o.y == 0) return o;
    if (!best || distance(o) < distance(*best) ||
        (distance(o) == distance(*best) && (o.y < best->y || (o.y == best->y && o.x < best->x)))) {
      best = o;
    }
  }
  return best;
}

std::optional<AbsoluteMotion> MotionTo(const std::vector<OutputRect>& outputs, POINT primaryRelative) {
  const std::optional<OutputRect> box = BoundingBox(outputs);
  const std::optional<OutputRect> primary = PrimaryOutput(outputs);
  if (!box || !primary) return std::nullopt;
  const std::int64_t x = std::int64_t{primary->x} + primaryRelative.x - box->x;
  const std::int64_t y = std::int64_t{primary->y} + primaryRelative.y - box->y;
  return AbsoluteMotion{ClampInto(x, box->width), ClampInto(y, box->height), static_cast<std::uint32_t>(box->width),
                        static_cast<std::uint32_t>(box->height)};
}

std::optional<POINT> AbsoluteToPrimaryPixels(const std::vector<OutputRect>& outputs, LONG dx, LONG dy) {
  const std::optional<OutputRect> primary = PrimaryOutput(outputs);
  if (!primary) return std::nullopt;
  return POINT{AbsoluteToPixel(dx, primary->width), AbsoluteToPixel(dy, primary->height)};
}

POINT LayoutToPrimaryRelative(const std::vector<OutputRect>& outputs, std::int32_t x, std::int32_t y) {
  const std::optional<OutputRect> primary = PrimaryOutput(outputs);
  if (!primary) return POINT{x, y};
  return POINT{x - primary->x, y - primary->y};
}

}  // namespace platform
