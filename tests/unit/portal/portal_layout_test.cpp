// Where an absolute move lands on the outputs EIS gives, and the motions that take the pointer
// there.
#include <gtest/gtest.h>

#include "platform/portal/ei_layout.h"

namespace platform::portal {
namespace {

// 1280x800 at 0,0 beside a shorter 1024x768: the strip below the second output is on no output.
const std::vector<Region> kPair = {{0, 0, 1280, 800}, {1280, 0, 1024, 768}};

TEST(PortalLayout, ThePrimaryIsAtTheOriginElseNearestTheCorner) {
  struct Case {
    const char* what;
    std::vector<Region> regions;
    std::optional<Region> primary;
  };
  const Case cases[] = {
      {"at the origin, listed second", {{1280, 0, 1024, 768}, {0, 0, 1280, 800}}, Region{0, 0, 1280, 800}},
      {"none at the origin: topmost, then leftmost",
       {{1380, 0, 1920, 1080}, {100, 80, 1280, 720}, {-1920, 0, 1920, 1080}},
       Region{-1920, 0, 1920, 1080}},
      {"empty regions are no outputs", {{0, 0, 0, 0}, {0, 0, 1280, 0}}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PrimaryRegion(c.regions), c.primary);
  }
}

TEST(PortalLayout, PointsLandOnTheirOutputOrTheNearestPointOfOne) {
  struct Case {
    const char* what;
    LayoutPoint point;
    std::size_t region;
    LayoutPoint landed;
  };
  const Case cases[] = {
      {"origin", {0, 0}, 0, {0, 0}},
      {"last pixel of the first", {1279, 799}, 0, {1279, 799}},
      {"first pixel of the second", {1280, 0}, 1, {1280, 0}},
      {"last pixel of the second", {2303, 767}, 1, {2303, 767}},
      {"below the second, nearer to it", {1500, 790}, 1, {1500, 767}},
      {"below the second, nearer to the first", {1290, 799}, 0, {1279, 799}},
      {"left of and above the layout", {-20, -20}, 0, {0, 0}},
      {"beyond the layout", {5000, 5000}, 1, {2303, 767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Landing> landing = LandingFor(kPair, c.point);
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->region, c.region);
    EXPECT_EQ(landing->point, c.landed);
  }
  EXPECT_FALSE(LandingFor({}, {0, 0}));
}

// Plasma 6's edge barrier holds back a move that crosses into another output and ends near the edge.
TEST(PortalLayout, WithSeveralOutputsTheTargetsCentreComesFirst) {
  const std::vector<LayoutPoint> acrossTheEdge = MotionsTo(kPair, {1, {1282, 5}});
  EXPECT_EQ(acrossTheEdge, (std::vector<LayoutPoint>{{1792, 384}, {1282, 5}}));
  EXPECT_EQ(MotionsTo(kPair, {1, {1792, 384}}), (std::vector<LayoutPoint>{{1792, 384}}));
  const std::vector<Region> single = {{0, 0, 1280, 800}};
  EXPECT_EQ(MotionsTo(single, {0, {1279, 0}}), (std::vector<LayoutPoint>{{1279, 0}}));
}

}  // namespace
}  // namespace platform::portal
