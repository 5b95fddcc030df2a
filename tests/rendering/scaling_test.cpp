// The logical screen's arithmetic as pure functions: where each scale mode
// puts the screen, the bars around it, the view through it both ways, and
// window points against output pixels on a high-DPI window (which the
// virtual display never has).

#include "sapling/rendering/scaling.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera_transform.hpp"

namespace {

namespace core = sapling::core;
namespace rendering = sapling::rendering;
using rendering::PixelRect;
using rendering::ScaleMode;

struct LayoutCase {
  const char* name;
  std::int32_t logicalW, logicalH, pixelW, pixelH;
  ScaleMode mode;
  double scaleX, scaleY;
  PixelRect area;
};

std::string Name(const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; }

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

// Worked by hand: the scale, and the whole pixels the screen covers.
const LayoutCase kLayouts[] = {
    {"Integer1280x720", 320, 180, 1280, 720, ScaleMode::Integer, 4, 4, {0, 0, 1280, 720}},
    {"Fit1280x720", 320, 180, 1280, 720, ScaleMode::Fit, 4, 4, {0, 0, 1280, 720}},
    {"Stretch1280x720", 320, 180, 1280, 720, ScaleMode::Stretch, 4, 4, {0, 0, 1280, 720}},
    {"Integer1000x700", 320, 180, 1000, 700, ScaleMode::Integer, 3, 3, {20, 80, 960, 540}},
    {"Fit1000x700", 320, 180, 1000, 700, ScaleMode::Fit, 3.125, 3.125, {0, 69, 1000, 562}},
    {"Stretch1000x700",
     320,
     180,
     1000,
     700,
     ScaleMode::Stretch,
     3.125,
     700.0 / 180,
     {0, 0, 1000, 700}},
    {"Integer333x500", 320, 180, 333, 500, ScaleMode::Integer, 1, 1, {6, 160, 320, 180}},
    {"Fit333x500",
     320,
     180,
     333,
     500,
     ScaleMode::Fit,
     333.0 / 320,
     333.0 / 320,
     {0, 156, 333, 187}},
    {"Stretch333x500",
     320,
     180,
     333,
     500,
     ScaleMode::Stretch,
     333.0 / 320,
     500.0 / 180,
     {0, 0, 333, 500}},
    // Pillarbox: too wide, bars left and right.
    {"FitWide", 320, 180, 2000, 720, ScaleMode::Fit, 4, 4, {360, 0, 1280, 720}},
    {"IntegerWide", 320, 180, 2000, 720, ScaleMode::Integer, 4, 4, {360, 0, 1280, 720}},
    // Smaller than the screen: integer has no whole multiple, and shows the
    // whole scene as fit does rather than a corner of it.
    {"IntegerSmaller", 320, 180, 160, 100, ScaleMode::Integer, 0.5, 0.5, {0, 5, 160, 90}},
    {"FitSmaller", 320, 180, 160, 100, ScaleMode::Fit, 0.5, 0.5, {0, 5, 160, 90}},
    // An odd pixel left over goes to the far side.
    {"IntegerOddLeftover", 320, 180, 641, 361, ScaleMode::Integer, 2, 2, {0, 0, 640, 360}},
    {"IntegerJustUnderTwice", 320, 180, 639, 359, ScaleMode::Integer, 1, 1, {159, 89, 320, 180}},
    // A high-DPI output of a 1280x720 window at 2x and 1.5x: the screen is
    // laid out in pixels, so it is sharp at the pixel size.
    {"IntegerHighDpi2x", 320, 180, 2560, 1440, ScaleMode::Integer, 8, 8, {0, 0, 2560, 1440}},
    {"IntegerHighDpi1_5x", 320, 180, 1920, 1080, ScaleMode::Integer, 6, 6, {0, 0, 1920, 1080}},
    // Nothing to lay out: a minimised window, or a nonsense size.
    {"NoOutput", 320, 180, 0, 0, ScaleMode::Fit, 0, 0, {0, 0, 0, 0}},
    {"NegativeOutput", 320, 180, -5, 100, ScaleMode::Stretch, 0, 0, {0, 0, 0, 0}},
    {"NoLogical", 0, 180, 1280, 720, ScaleMode::Integer, 0, 0, {0, 0, 0, 0}},
};

TEST_P(LayoutTest, PutsTheScreenWhereWorkedOut) {
  const LayoutCase& c = GetParam();
  const rendering::ScaleLayout layout =
      rendering::LayoutLogical(c.logicalW, c.logicalH, c.pixelW, c.pixelH, c.mode);
  EXPECT_DOUBLE_EQ(layout.Scale.X, c.scaleX);
  EXPECT_DOUBLE_EQ(layout.Scale.Y, c.scaleY);
  EXPECT_EQ(layout.Area, c.area);
  EXPECT_EQ(layout.Origin.X, c.area.X);
  EXPECT_EQ(layout.Origin.Y, c.area.Y);
  if (c.area.W == 0) {
    return;
  }
  // A screen-sized rectangle at (0, 0) drawn through the layout covers the
  // area exactly: no gap of clear color at its far edges, nothing on a bar.
  rendering::View view;
  rendering::ApplyLayout(view, layout, c.logicalW, c.logicalH);
  EXPECT_EQ(rendering::PlaceRect({0, 0}, c.logicalW, c.logicalH, view), c.area);
  // Its four corner pixels read back as points on the screen.
  const int right = c.area.X + c.area.W - 1;
  const int bottom = c.area.Y + c.area.H - 1;
  for (const core::Vector2 pixel :
       {core::Vector2{static_cast<double>(c.area.X), static_cast<double>(c.area.Y)},
        core::Vector2{static_cast<double>(right), static_cast<double>(bottom)}}) {
    const core::Vector2 screen = rendering::WindowToWorld(pixel, view);
    EXPECT_GE(screen.X, 0);
    EXPECT_GE(screen.Y, 0);
    EXPECT_LT(screen.X, c.logicalW);
    EXPECT_LT(screen.Y, c.logicalH);
    EXPECT_TRUE(rendering::Contains(c.area, pixel));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, LayoutTest, testing::ValuesIn(kLayouts), Name);

TEST(ScalingTest, LayoutPlainIsTheOutputAsItIs) {
  const rendering::ScaleLayout plain = rendering::LayoutPlain(1280, 720);
  EXPECT_EQ(plain.Area, (PixelRect{0, 0, 1280, 720}));
  EXPECT_EQ(plain.Scale.X, 1);
  EXPECT_EQ(plain.Origin.X, 0);
  EXPECT_EQ(rendering::LayoutPlain(-1, -1).Area, (PixelRect{}));
}

// Without a logical size the view's scale and origin change no result by a
// single bit: the sample game draws and reads exactly as it did.
TEST(ScalingTest, TheDefaultViewIsExactlyThePlainTransform) {
  const double values[] = {0.0, -0.0, 1e-300, 0.1, 10.9, -3.7, 123456.789, -1e15, 7e300};
  const double zooms[] = {1.0, 2.0, 0.3, 1e-7};
  for (const double x : values) {
    for (const double zoom : zooms) {
      rendering::View view;
      view.Camera.Zoom = zoom;
      view.Camera.Offset = {5.5, -2.25};
      view.Anchor = {0.5, 0.5};
      view.OutputSize = {1280, 720};
      const core::Vector2 got = rendering::WorldToWindow({x, -x}, view);
      EXPECT_EQ(got.X, (x - 5.5) * zoom + 0.5 * 1280);
      EXPECT_EQ(got.Y, (-x + 2.25) * zoom + 0.5 * 720);
      const core::Vector2 back = rendering::WindowToWorld({x, -x}, view);
      EXPECT_EQ(back.X, 5.5 + (x - 0.5 * 1280) / zoom);
      EXPECT_EQ(back.Y, -2.25 + (-x - 0.5 * 720) / zoom);
      const rendering::PixelRect placed = rendering::PlaceRect({x, x}, 64, 32, view);
      EXPECT_GE(placed.W, rendering::ToPixel(64 * zoom));
      EXPECT_EQ(rendering::PixelsPerUnit(view).X, zoom);
    }
  }
  // The documented draw: a 64x32 texture at (10.9, -3.7) with no camera.
  EXPECT_EQ(rendering::PlaceRect({10.9, -3.7}, 64, 32, rendering::View{}),
            (PixelRect{10, -3, 64, 32}));
}

// World to output and back through a logical screen, with a zoomed camera
// and a centered one (its anchor measured on the logical screen).
TEST(ScalingTest, TheViewGoesBothWaysThroughTheScreen) {
  const rendering::ScaleLayout fit = rendering::LayoutLogical(320, 180, 1000, 700, ScaleMode::Fit);
  rendering::View view;
  view.Camera.Zoom = 2;
  view.Camera.Offset = {100, 50};
  view.Anchor = {0.5, 0.5};
  rendering::ApplyLayout(view, fit, 320, 180);
  // The camera's offset is the screen's center: (160, 90) on the screen.
  const core::Vector2 center = rendering::WorldToWindow({100, 50}, view);
  EXPECT_DOUBLE_EQ(center.X, 160 * 3.125);
  EXPECT_DOUBLE_EQ(center.Y, 69 + 90 * 3.125);
  for (const core::Vector2 world :
       {core::Vector2{0, 0}, core::Vector2{12.25, -7}, core::Vector2{179.9, 94.1}}) {
    const core::Vector2 back =
        rendering::WindowToWorld(rendering::WorldToWindow(world, view), view);
    EXPECT_NEAR(back.X, world.X, 1e-9);
    EXPECT_NEAR(back.Y, world.Y, 1e-9);
  }
  // Screen space is logical pixels, whatever the camera.
  view.ScreenSpace = true;
  const core::Vector2 hud = rendering::WorldToWindow({310, 170}, view);
  EXPECT_DOUBLE_EQ(hud.X, 310 * 3.125);
  EXPECT_DOUBLE_EQ(hud.Y, 69 + 170 * 3.125);
  EXPECT_DOUBLE_EQ(rendering::PixelsPerUnit(view).X, 3.125);
  // Stretch: each axis its own.
  const rendering::ScaleLayout stretch =
      rendering::LayoutLogical(320, 180, 333, 500, ScaleMode::Stretch);
  rendering::View s;
  rendering::ApplyLayout(s, stretch, 320, 180);
  EXPECT_DOUBLE_EQ(rendering::PixelsPerUnit(s).X, 333.0 / 320);
  EXPECT_DOUBLE_EQ(rendering::PixelsPerUnit(s).Y, 500.0 / 180);
  // A layout with no scale has no inverse: the caller sees it is not finite.
  rendering::View none;
  rendering::ApplyLayout(none, rendering::LayoutLogical(320, 180, 0, 0, ScaleMode::Fit), 320, 180);
  EXPECT_FALSE(std::isfinite(rendering::WindowToWorld({10, 10}, none).X));
}

// A 1280x720 window with a 2560x1440 output (a 2x display): mouse points
// become pixels before the view, so the corners and the center of the
// window land on the corners and the center of a 320x180 screen.
TEST(ScalingTest, HighDpiPointsBecomePixelsBeforeTheView) {
  const rendering::ScaleLayout layout =
      rendering::LayoutLogical(320, 180, 2560, 1440, ScaleMode::Fit);
  rendering::View view;
  rendering::ApplyLayout(view, layout, 320, 180);
  struct PointCase {
    core::Vector2 point;
    core::Vector2 screen;
  };
  const PointCase cases[] = {
      {{0, 0}, {0, 0}},         {{640, 360}, {160, 90}}, {{1279, 719}, {319.75, 179.75}},
      {{1279, 0}, {319.75, 0}}, {{0, 719}, {0, 179.75}},
  };
  for (const PointCase& c : cases) {
    const core::Vector2 pixel = rendering::PointToPixel(c.point, 1280, 720, 2560, 1440);
    EXPECT_EQ(pixel.X, c.point.X * 2);
    const core::Vector2 screen = rendering::WindowToWorld(pixel, view);
    EXPECT_DOUBLE_EQ(screen.X, c.screen.X);
    EXPECT_DOUBLE_EQ(screen.Y, c.screen.Y);
    EXPECT_TRUE(rendering::Contains(layout.Area, pixel));
  }
  // A fractional ratio, and the plain window where the two sizes agree
  // (exactly the point, not nearly).
  EXPECT_DOUBLE_EQ(rendering::PointToPixel({100, 10}, 1280, 720, 1920, 1080).X, 150);
  const core::Vector2 same = rendering::PointToPixel({0.1, 1e300}, 1280, 720, 1280, 720);
  EXPECT_EQ(same.X, 0.1);
  EXPECT_EQ(same.Y, 1e300);
  // No window size (minimised, or not known yet): the point as it is.
  EXPECT_EQ(rendering::PointToPixel({7, 8}, 0, 0, 2560, 1440).X, 7);
  EXPECT_EQ(rendering::PointToPixel({7, 8}, 1280, 720, 0, 0).Y, 8);
}

TEST(ScalingTest, ContainsTakesTheNearEdgesAndNotTheFar) {
  const PixelRect area{20, 80, 960, 540};
  EXPECT_TRUE(rendering::Contains(area, {20, 80}));
  EXPECT_TRUE(rendering::Contains(area, {979.5, 619.9}));
  EXPECT_FALSE(rendering::Contains(area, {19.9, 100}));
  EXPECT_FALSE(rendering::Contains(area, {980, 100}));
  EXPECT_FALSE(rendering::Contains(area, {100, 620}));
  EXPECT_FALSE(rendering::Contains(area, {std::nan(""), 100}));
  EXPECT_FALSE(rendering::Contains(PixelRect{}, {0, 0}));
}

struct BarsCase {
  const char* name;
  PixelRect area;
  std::int32_t w, h;
  std::vector<PixelRect> bars;
};

std::string BarsName(const testing::TestParamInfo<BarsCase>& info) { return info.param.name; }

class BarsTest : public testing::TestWithParam<BarsCase> {};

TEST_P(BarsTest, CoverEverythingOutsideTheArea) {
  const BarsCase& c = GetParam();
  std::array<PixelRect, 4> out{};
  const int n = rendering::Bars(c.area, c.w, c.h, out);
  ASSERT_EQ(static_cast<std::size_t>(n), c.bars.size());
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[static_cast<std::size_t>(i)], c.bars[static_cast<std::size_t>(i)]) << i;
  }
  // Every output pixel is in exactly one of the area and the bars.
  if (c.w > 2000 || c.h > 2000) {
    return;
  }
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) {
      const core::Vector2 p{x + 0.5, y + 0.5};
      int covered = rendering::Contains(c.area, p) ? 1 : 0;
      for (int i = 0; i < n; ++i) {
        covered += rendering::Contains(out[static_cast<std::size_t>(i)], p) ? 1 : 0;
      }
      ASSERT_EQ(covered, 1) << "pixel (" << x << "," << y << ")";
    }
  }
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Areas, BarsTest,
    testing::Values(
        BarsCase{"Full", {0, 0, 1280, 720}, 1280, 720, {}},
        BarsCase{
            "Letterbox", {0, 69, 1000, 562}, 1000, 700, {{0, 0, 1000, 69}, {0, 631, 1000, 69}}},
        BarsCase{
            "Pillarbox", {360, 0, 1280, 720}, 2000, 720, {{0, 0, 360, 720}, {1640, 0, 360, 720}}},
        BarsCase{"AllFour",
                 {20, 80, 960, 540},
                 1000,
                 700,
                 {{0, 0, 1000, 80}, {0, 620, 1000, 80}, {0, 80, 20, 540}, {980, 80, 20, 540}}},
        BarsCase{"EmptyAreaIsAllBar", {0, 0, 0, 0}, 40, 30, {{0, 0, 40, 30}}},
        // An area beyond the output, or vast, is clamped without overflow.
        BarsCase{"HugeArea", {-5, -5, kMax, kMax}, 40, 30, {}},
        BarsCase{"FarArea", {kMax, kMax, kMax, kMax}, 40, 30, {{0, 0, 40, 30}}},
        BarsCase{"NoOutput", {0, 0, 10, 10}, 0, 0, {}}),
    BarsName);

}  // namespace
