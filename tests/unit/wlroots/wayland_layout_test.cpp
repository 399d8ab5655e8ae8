// The arithmetic between the program's coordinates and the virtual pointer's motion over the
// compositor's logical layout.
#include <gtest/gtest.h>

#include "platform/common/output_layout.h"

namespace platform::wlroots {
namespace {

// 800x600 at 0,0 beside a 1024x768 output at scale 2 (512x384 logical): sway puts the bounding box
// at 1312x600.
const std::vector<OutputRect> kScaledPair = {{0, 0, 800, 600}, {800, 0, 512, 384}};
// No output at 0,0: the primary is the one nearest the layout's corner, 100,80.
const std::vector<OutputRect> kOffOrigin = {{1380, 0, 1920, 1080}, {100, 80, 1280, 720}};

struct MotionCase {
  const char* what;
  const std::vector<OutputRect>* layout;
  POINT point;
  AbsoluteMotion expected;
};

TEST(WaylandLayout, PointsBecomeMotionOverTheBoundingBox) {
  const MotionCase cases[] = {
      {"origin", &kScaledPair, {0, 0}, {0, 0, 1312, 600}},
      {"last pixel of the primary", &kScaledPair, {799, 599}, {799, 599, 1312, 600}},
      {"first pixel of the scaled output", &kScaledPair, {800, 0}, {800, 0, 1312, 600}},
      {"last pixel of the scaled output", &kScaledPair, {1311, 383}, {1311, 383, 1312, 600}},
      {"left of and above the layout", &kScaledPair, {-5, -7}, {0, 0, 1312, 600}},
      {"beyond the layout", &kScaledPair, {5000, 5000}, {1311, 599, 1312, 600}},
      {"far beyond int32 arithmetic", &kScaledPair, {INT32_MAX, INT32_MIN}, {1311, 0, 1312, 600}},
      {"primary's corner off the origin", &kOffOrigin, {0, 0}, {0, 80, 3200, 1080}},
      {"other output's corner", &kOffOrigin, {1280, -80}, {1280, 0, 3200, 1080}},
      {"above the primary, inside the box", &kOffOrigin, {0, -80}, {0, 0, 3200, 1080}},
      {"left of the box", &kOffOrigin, {-1, 5}, {0, 85, 3200, 1080}},
  };
  for (const MotionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MotionTo(*c.layout, c.point), c.expected);
  }
}

TEST(WaylandLayout, PrimaryAndBox) {
  EXPECT_EQ(PrimaryOutput(kScaledPair), (OutputRect{0, 0, 800, 600}));
  EXPECT_EQ(BoundingBox(kScaledPair), (OutputRect{0, 0, 1312, 600}));
  EXPECT_EQ(PrimaryOutput(kOffOrigin), (OutputRect{100, 80, 1280, 720}));
  EXPECT_EQ(BoundingBox(kOffOrigin), (OutputRect{100, 0, 3200, 1080}));
  // A column: the top output, though another is further left.
  EXPECT_EQ(PrimaryOutput({{0, 1080, 1920, 1080}, {10, 0, 1280, 1024}, {-50, 2160, 800, 600}}),
            (OutputRect{10, 0, 1280, 1024}));
  // Outputs of no size (being set up) count for nothing.
  EXPECT_EQ(PrimaryOutput({{0, 0, 0, 0}, {800, 0, 512, 384}}), (OutputRect{800, 0, 512, 384}));
  EXPECT_EQ(BoundingBox({{0, 0, 0, 0}}), std::nullopt);
  EXPECT_EQ(MotionTo({}, POINT{1, 1}), std::nullopt);
}

TEST(WaylandLayout, AbsoluteCoordinatesSpanThePrimaryOnly) {
  EXPECT_EQ(AbsoluteToPrimaryPixels(kScaledPair, 0, 0), (POINT{0, 0}));
  EXPECT_EQ(AbsoluteToPrimaryPixels(kScaledPair, 65535, 65535), (POINT{799, 599}));
  EXPECT_EQ(AbsoluteToPrimaryPixels(kScaledPair, 32768, 32768), (POINT{400, 300}));
  EXPECT_EQ(AbsoluteToPrimaryPixels(kOffOrigin, 65535, 0), (POINT{1279, 0}));
  EXPECT_EQ(AbsoluteToPrimaryPixels({}, 0, 0), std::nullopt);
}

TEST(WaylandLayout, LayoutPointsAreTakenRelativeToThePrimary) {
  EXPECT_EQ(LayoutToPrimaryRelative(kScaledPair, 900, 10), (POINT{900, 10}));
  EXPECT_EQ(LayoutToPrimaryRelative(kOffOrigin, 1380, 0), (POINT{1280, -80}));
  EXPECT_EQ(LayoutToPrimaryRelative(kOffOrigin, 100, 80), (POINT{0, 0}));
}

}  // namespace
}  // namespace platform::wlroots
