// Where the outputs lie in a Wayland compositor's logical layout, which of them the program treats
// as primary, and the arithmetic that turns the program's coordinates (pixels of the primary
// output, or 0..65535 across it) into an absolute motion over the whole layout, and back. Shared by
// the Wayland backends. Pure; any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/types.h"

namespace platform {

// One output in logical coordinates (xdg-output, an EIS region): scaled outputs report their scaled
// size.
struct OutputRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const OutputRect&, const OutputRect&) = default;
};

// What zwlr_virtual_pointer_v1.motion_absolute takes: a point within an extent.
struct AbsoluteMotion {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t xExtent = 0;
  std::uint32_t yExtent = 0;
  friend bool operator==(const AbsoluteMotion&, const AbsoluteMotion&) = default;
};

// The smallest rectangle around every output of positive size; empty when there is none.
std::optional<OutputRect> BoundingBox(const std::vector<OutputRect>& outputs);

// The output the program treats as primary: the one at 0,0, else the one whose corner is nearest the
// layout's top-left corner (topmost, then leftmost, on a tie); empty when there is none.
std::optional<OutputRect> PrimaryOutput(const std::vector<OutputRect>& outputs);

// A point in pixels relative to the primary output's corner, as motion over the bounding box; a
// point off the layout lands on its edge.
std::optional<AbsoluteMotion> MotionTo(const std::vector<OutputRect>& outputs, POINT primaryRelative);

// A 0..65535 coordinate pair of the primary output, as pixels relative to its corner.
std::optional<POINT> AbsoluteToPrimaryPixels(const std::vector<OutputRect>& outputs, LONG dx, LONG dy);

// A point in layout coordinates, relative to the primary output's corner (the cursor's coordinates).
POINT LayoutToPrimaryRelative(const std::vector<OutputRect>& outputs, std::int32_t x, std::int32_t y);

}  // namespace platform
