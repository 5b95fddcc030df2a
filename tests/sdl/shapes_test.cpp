// Shapes against real SDL in a real window: every case is read back from the
// renderer's pixels, not from a record of calls.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/shape2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/shape2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace {

// Counts the program's C++ allocations (SDL's own go through malloc).
std::size_t gNews = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Out of line, so the compiler doesn't pair the replaced operators with
// malloc and free itself.
[[gnu::noinline]] void* CountedAlloc(std::size_t size) {
  // The count is a running total that is never reset; SteadyDrawingAllocatesNothing reads it
  // before and after a draw pass and uses the difference.
  ++gNews;
  // malloc(0) may return null, which the throwing operator new would take for running out of
  // memory, so an empty request asks for one byte.
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void* CountedAlignedAlloc(std::size_t size, std::size_t align) {
  ++gNews;
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 40
  // bytes at alignment 32 become (40 + 31) / 32 * 32 = 64. A size of 0 would stay 0, which is why
  // the callers pass at least 1.
  return std::aligned_alloc(align, (size + align - 1) / align * align);
}

}  // namespace

// Both kinds of new count (nodes are over-aligned); both come from malloc,
// which GCC cannot see through new's and delete's names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // The throwing form may not return null, so a failed allocation leaves through bad_alloc below.
  if (void* p = CountedAlloc(size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array allocation adds one to
// the count and not two.
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms hand a null from the allocator straight to the caller, and being noexcept they
// could not throw bad_alloc anyway.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return CountedAlloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return CountedAlloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = CountedAlignedAlloc(size == 0 ? 1 : size, static_cast<std::size_t>(align))) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align,
                   const std::nothrow_t& /*tag*/) noexcept {
  return CountedAlignedAlloc(size == 0 ? 1 : size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align,
                     const std::nothrow_t& /*tag*/) noexcept {
  return CountedAlignedAlloc(size == 0 ? 1 : size, static_cast<std::size_t>(align));
}
// Every form of delete frees what the forms above took from malloc, so a
// library's nothrow new (the display driver's) pairs with them too.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { std::free(p); }
// Memory from aligned_alloc is released with plain free, so the aligned deletes can ignore the
// alignment they are given.
void operator delete(void* p, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t /*align*/) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t /*size*/, std::align_val_t /*align*/) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t /*align*/, const std::nothrow_t& /*tag*/) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t /*align*/,
                       const std::nothrow_t& /*tag*/) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

// The window's size is also the layout of what ReadBack returns: At and the pitch of the pixel
// read rely on rows of kWidth pixels.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Turns an Error into a gtest result, so that a failed ASSERT_TRUE(Ok(...)) prints the error's
// message instead of just "false". An Error tests true when it holds an error, hence the inverted
// sense.
testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// A pixel without its alpha. The channels are ints, not bytes, so that Near can subtract two of
// them and get a negative difference.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

// gtest finds this operator through the type's namespace and uses it to print both sides of a
// failed EXPECT_EQ.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// Compares channel by channel, limits included: with tolerance 3, a wanted 150 accepts 147 to 153.
// Large differences in one channel are not made up for by the others.
bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

constexpr rendering::Color kRed{255, 0, 0, 255};
constexpr rendering::Color kGreen{0, 255, 0, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRedPixel{255, 0, 0};
// Red at alpha 128 over black: 255 * 128 / 255 = 128. A second coat would give about 128 + 128 *
// 127 / 255 = 192, far outside the probes' tolerance, so this color reveals pixels painted twice.
constexpr Rgb kHalfRed{128, 0, 0};

// One pixel to check, in window coordinates with y growing downward, and the color it should have.
struct Probe {
  int x;
  int y;
  Rgb want;
};

// Gives each test its own renderer and window, plus the helpers that read pixels back. Tests draw
// first, then call ReadBack, and call renderer->Draw() to present and start again from black.
class SdlShapesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The window title carries the test's name and the process id, so windows of test processes
    // running side by side can be told apart.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    renderer = sdl::NewSdlRenderer2D(
        {std::string("sapling shapes test ") + info->name() + " " + std::to_string(::getpid()),
         kWidth, kHeight, false});
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the renderer
    // without checking it again.
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(Ok(renderer->Draw()));  // the back buffer starts undefined
  }

  // Returns the window's pixels row by row from the top left. It has to run after the drawing and
  // before renderer->Draw(), because presenting leaves SDL's back buffer undefined until it is
  // cleared again.
  std::vector<Rgb> ReadBack() {
    std::vector<Uint32> raw(static_cast<std::size_t>(kWidth) * kHeight);
    // Null asks for the whole viewport, and the pitch is in bytes: 320 pixels of 4 bytes make 1280
    // a row, with no padding.
    if (SDL_RenderReadPixels(renderer->GetRenderer(), nullptr, SDL_PIXELFORMAT_RGB888, raw.data(),
                             kWidth * 4) != 0) {
      // ASSERT_ macros need a function returning void, so a failed read is recorded here and the
      // function goes on to return an image.
      ADD_FAILURE() << "SDL_RenderReadPixels: " << SDL_GetError();
    }
    std::vector<Rgb> image(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // RGB888 packs a pixel as 0x00RRGGBB in a 32-bit value, so shifts pick out the channels
      // whatever the byte order: 0x00C80A05 becomes (200, 10, 5).
      image[i] = {static_cast<int>((raw[i] >> 16) & 0xFF), static_cast<int>((raw[i] >> 8) & 0xFF),
                  static_cast<int>(raw[i] & 0xFF)};
    }
    return image;
  }

  static Rgb At(const std::vector<Rgb>& image, int x, int y) {
    // Row-major index: (10, 20) is at 20 * 320 + 10 = 6410. Nothing checks the range, so x must be
    // in 0..319 and y in 0..239.
    return image[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
  }

  // Counts anything that differs from exact black, including faint or blended pixels, so stray
  // drawing anywhere in the window shows up in the total.
  static int CountNotBlack(const std::vector<Rgb>& image) {
    int n = 0;
    for (const Rgb& c : image) {
      n += c == kBlack ? 0 : 1;
    }
    return n;
  }

  // Uses EXPECT, not ASSERT, so one run reports all the wrong pixels. The default tolerance of 2
  // absorbs rounding in blending.
  void ExpectProbes(const std::vector<Rgb>& image, const std::vector<Probe>& probes,
                    int tolerance = 2) {
    for (const Probe& p : probes) {
      EXPECT_TRUE(Near(At(image, p.x, p.y), p.want, tolerance))
          << "pixel (" << p.x << "," << p.y << ") is " << At(image, p.x, p.y) << ", want "
          << p.want;
    }
  }

  // The standard camera maps a world point to (point - offset) * zoom: with zoom 2 and offset (30,
  // 40), the point (40, 50) lands on (20, 20).
  void UseCamera(double zoom, core::Vector2 offset) {
    auto camera = rendering::NewStandardCamera();
    camera->SetZoom(zoom);
    camera->SetOffset(offset);
    ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
};

// ---------------------------------------------------------------------------
// Each shape on a black window: where it lands, by probes at its edges and by
// how many pixels it covers.

struct ShapeCase {
  // Becomes the last part of the test's name, so gtest requires it to be unique in the suite and
  // made of letters, digits and underscores.
  const char* name;
  // Makes the whole drawing, including any camera it needs, and returns the first error it meets.
  std::function<core::Error(rendering::Renderer2D&)> draw;
  // The area is worked out from the geometry and not from a recorded run, so it doesn't depend on
  // how SDL rasterizes.
  int area;      // pixels covered
  double slack;  // allowed share of area off, for edges SDL rasterizes its own way
  std::vector<Probe> probes;
};

std::string CaseName(const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; }

// Joins the fixture's window and helpers with GetParam; each table row below runs as a test of its
// own in a fresh window.
class SdlShapeCaseTest : public SdlShapesTest, public testing::WithParamInterface<ShapeCase> {};

// The two checks complement each other: the count catches missing or stray pixels anywhere, while
// the probes catch a shape of the right size in the wrong place.
TEST_P(SdlShapeCaseTest, LandsWhereItsValuesPutIt) {
  const ShapeCase& c = GetParam();
  ASSERT_TRUE(Ok(c.draw(*renderer)));
  const std::vector<Rgb> image = ReadBack();
  const int covered = CountNotBlack(image);
  // The slack scales with the area: 1200 pixels at 0.03 may be off by 36, and a slack of 0 demands
  // the exact count.
  EXPECT_NEAR(covered, c.area, c.area * c.slack) << "pixels covered";
  ExpectProbes(image, c.probes);
}

// Holds the point lists behind the spans that Points returns, until the process ends. When the
// outer vector grows it moves the inner ones, whose heap buffers stay where they are, so spans
// handed out earlier remain valid.
std::vector<std::vector<core::Vector2>>& KeptPoints() {
  static std::vector<std::vector<core::Vector2>> kept;
  return kept;
}

// A polygon's input refers to its points through a span and does not own them, so a list written
// inline in a draw function needs somewhere to live. Each call stores one more list.
std::span<const core::Vector2> Points(std::vector<core::Vector2> points) {
  KeptPoints().push_back(std::move(points));
  return KeptPoints().back();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SdlShapeCaseTest,
    testing::Values(
        ShapeCase{"FilledRect",
                  [](rendering::Renderer2D& r) {
                    // Covers columns 10 to 39 and rows 20 to 59: the right and bottom edges, 40
                    // and 60, are excluded. Being aligned to whole pixels it must match exactly,
                    // 30 * 40 = 1200.
                    return r.DrawRect({{10, 20, 30, 40}, kRed});
                  },
                  1200,
                  0,
                  {{10, 20, kRedPixel},
                   {39, 59, kRedPixel},
                   {9, 40, kBlack},
                   {40, 40, kBlack},
                   {25, 19, kBlack},
                   {25, 60, kBlack}}},
        ShapeCase{
            "OutlinedRect",
            [](rendering::Renderer2D& r) {
              // The outline lies inside the rectangle, 3 pixels on each side, leaving a hole of
              // (30 - 6) by (40 - 6), or 24 * 34. So column 11 is red and column 14 is already in
              // the hole.
              return r.DrawRect({{10, 20, 30, 40}, kRed, rendering::BlendMode::Blend, false, 3});
            },
            1200 - 24 * 34,
            0.02,
            {{11, 40, kRedPixel},
             {38, 40, kRedPixel},
             {25, 21, kRedPixel},
             {25, 58, kRedPixel},
             {25, 40, kBlack},
             {14, 40, kBlack},
             {9, 40, kBlack}}},
        // A 40 x 40 square turned 45 degrees about its center (120, 120): a
        // diamond reaching 28 pixels out, its old corners bare.
        ShapeCase{"TurnedRect",
                  [](rendering::Renderer2D& r) {
                    // Turning keeps the area at 1600. The corner distance is 20 * sqrt(2), about
                    // 28.3, so the probe 26 above the center is red and the one 30 above is black.
                    return r.DrawRect(
                        {{100, 100, 40, 40}, kRed, rendering::BlendMode::Blend, true, 1, 45});
                  },
                  1600,
                  0.02,
                  {{120, 120, kRedPixel},
                   {120, 94, kRedPixel},
                   {146, 120, kRedPixel},
                   {120, 90, kBlack},
                   {101, 101, kBlack},
                   {138, 138, kBlack}}},
        ShapeCase{"OutlineThickerThanHalfFills",
                  [](rendering::Renderer2D& r) {
                    // A thickness beyond the whole width must give the filled rectangle and not a
                    // larger shape. Turned 30 degrees about (25, 40), its leftmost corner is near
                    // x = 2, so the window cuts nothing off the expected area.
                    return r.DrawRect(
                        {{10, 20, 30, 40}, kRed, rendering::BlendMode::Blend, false, 50, 30});
                  },
                  1200,
                  0.03,
                  {{25, 40, kRedPixel}}},
        // Between half the side and the whole of it, the inner edges would
        // cross over: the outline covers everything, once (half alpha shows
        // any pixel covered twice).
        ShapeCase{
            "OutlineOverHalfTheSideFillsOnce",
            [](rendering::Renderer2D& r) {
              // Half the side is 20, so at 25 the strips from opposite sides would overlap by 10
              // pixels in the middle. The probes lie in that middle, near the corners and between,
              // and all must show one coat.
              return r.DrawRect(
                  {{100, 100, 40, 40}, {255, 0, 0, 128}, rendering::BlendMode::Blend, false, 25});
            },
            1600,
            0.02,
            {{120, 120, kHalfRed},
             {101, 101, kHalfRed},
             {138, 138, kHalfRed},
             {110, 120, kHalfRed},
             {120, 105, kHalfRed},
             {130, 120, kHalfRed},
             {120, 135, kHalfRed},
             {115, 115, kHalfRed},
             {125, 125, kHalfRed}}},
        ShapeCase{"WideLine",
                  [](rendering::Renderer2D& r) {
                    // The width is centered on the line, covering rows 197 to 202, and the ends
                    // are cut flat at x = 10 and x = 110, so nothing shows at 8 or 112.
                    return r.DrawLine({{10, 200}, {110, 200}, 6, kRed});
                  },
                  600,
                  0.02,
                  {{60, 198, kRedPixel},
                   {60, 201, kRedPixel},
                   {11, 200, kRedPixel},
                   {60, 195, kBlack},
                   {60, 204, kBlack},
                   {8, 200, kBlack},
                   {112, 200, kBlack}}},
        ShapeCase{"DiagonalLine",
                  [](rendering::Renderer2D& r) {
                    // The length is 60 * sqrt(2), about 84.9, times the width of 4 gives 339. The
                    // two black probes are about 8.5 pixels from the line, well past the half
                    // width of 2.
                    return r.DrawLine({{200, 100}, {260, 160}, 4, kRed});
                  },
                  static_cast<int>(60 * std::sqrt(2.0) * 4),
                  0.15,  // SDL's rasterizer snaps slanted edges: 5 of 5.7 pixels a row
                  {{230, 130, kRedPixel}, {236, 124, kBlack}, {224, 136, kBlack}}},
        ShapeCase{"HairlineStaysAPixel",
                  [](rendering::Renderer2D& r) {
                    // A width of 0.01 is drawn as one full pixel, giving 100 pixels over the
                    // length. A width of exactly 0 is different: it draws nothing, as a later test
                    // checks.
                    return r.DrawLine({{10, 100}, {110, 100}, 0.01, kRed});
                  },
                  100,
                  0.05,
                  {{60, 100, kRedPixel}}},
        ShapeCase{"FilledCircle",
                  [](rendering::Renderer2D& r) {
                    // acos(-1) is pi, so the area is pi * 20 * 20, about 1256. On the diagonal,
                    // (212, 72) is 17 from the center and inside, while (216, 76) is 22.6 away and
                    // outside.
                    return r.DrawCircle({{200, 60}, 20, kRed});
                  },
                  static_cast<int>(std::acos(-1.0) * 400),
                  0.03,
                  {{200, 60, kRedPixel},
                   {212, 72, kRedPixel},
                   {218, 60, kRedPixel},
                   {200, 42, kRedPixel},
                   {216, 76, kBlack},
                   {222, 60, kBlack},
                   {200, 37, kBlack}}},
        ShapeCase{
            "OutlinedCircle",
            [](rendering::Renderer2D& r) {
              // The ring grows inward from the radius: outer 20, inner 20 - 4 = 16, hence 400 -
              // 256. The point 18 from the center is on the ring, and 10 and 22 are off it.
              return r.DrawCircle({{200, 60}, 20, kRed, rendering::BlendMode::Blend, false, 4});
            },
            static_cast<int>(std::acos(-1.0) * (400 - 256)),
            0.05,
            {{200, 60, kBlack},
             {210, 60, kBlack},
             {218, 60, kRedPixel},
             {200, 78, kRedPixel},
             {222, 60, kBlack}}},
        ShapeCase{
            "FilledTriangle",
            [](rendering::Renderer2D& r) {
              // Base 50 and height 50 give 1250 pixels. With a zero origin and no rotation, the
              // points are window coordinates as they stand.
              return r.DrawPolygon({Points({{250, 150}, {300, 150}, {275, 200}}), {}, 0, kRed});
            },
            1250,
            0.03,
            {{275, 165, kRedPixel},
             {252, 151, kRedPixel},
             {256, 195, kBlack},
             {275, 148, kBlack},
             {275, 202, kBlack}}},
        // Points relative to the origin, turned 90 degrees clockwise about it:
        // a bar along x becomes one along y.
        ShapeCase{
            "PolygonTurnedAboutItsOrigin",
            [](rendering::Renderer2D& r) {
              // With y pointing down, a clockwise quarter turn takes (60, 0) to (0, 60). The bar
              // therefore covers x from 95 to 105 and y from 100 to 160, and the place it would
              // fill unturned, around (130, 100), stays black.
              return r.DrawPolygon(
                  {Points({{0, -5}, {60, -5}, {60, 5}, {0, 5}}), {100, 100}, 90, kRed});
            },
            600,
            0.03,
            {{100, 130, kRedPixel}, {100, 158, kRedPixel}, {130, 100, kBlack}, {100, 95, kBlack}}},
        ShapeCase{
            "OutlinedPolygon",
            [](rendering::Renderer2D& r) {
              // As with the rectangle, the outline is laid inside the edges: a 40 by 40 square
              // less a 30 by 30 hole. The hole starts at x = 205, so 202 is red and 206 is black.
              return r.DrawPolygon({Points({{200, 150}, {240, 150}, {240, 190}, {200, 190}}),
                                    {},
                                    0,
                                    kRed,
                                    rendering::BlendMode::Blend,
                                    false,
                                    5});
            },
            1600 - 900,
            0.03,
            {{202, 170, kRedPixel}, {220, 188, kRedPixel}, {220, 170, kBlack}, {206, 170, kBlack}}},
        // A point on an edge and a point given twice still make a convex
        // polygon, also once turned (rounding moves the edge point off its line).
        ShapeCase{"PolygonWithAPointOnAnEdgeAndOneRepeated",
                  [](rendering::Renderer2D& r) {
                    // The extra points add no area, so the square still counts 1600. Straight up
                    // from the center its turned edge is 20 / cos(37), about 25 pixels away, which
                    // puts (100, 82) inside and (100, 70) outside.
                    return r.DrawPolygon(
                        {Points({{-20, -20}, {0, -20}, {20, -20}, {20, 20}, {20, 20}, {-20, 20}}),
                         {100, 100},
                         37,
                         kRed});
                  },
                  1600,
                  0.03,
                  {{100, 100, kRedPixel}, {100, 82, kRedPixel}, {100, 70, kBlack}}},
        // Through a camera of zoom 2 at (10, 10): positions, sizes and widths all double.
        ShapeCase{"ThroughTheCamera",
                  [](rendering::Renderer2D& r) {
                    auto camera = rendering::NewStandardCamera();
                    camera->SetZoom(2);
                    camera->SetOffset({10, 10});
                    // A camera error is returned at once; going on would draw in the wrong place
                    // and hide the cause behind wrong pixels.
                    if (auto err = r.SetCamera(camera)) {
                      return err;
                    }
                    if (auto err = r.DrawRect({{20, 20, 10, 10}, kRed})) {
                      return err;
                    }
                    // The line's ends map to (20, 180) and (120, 180) and its width to 6, so it
                    // covers rows 177 to 182: 600 pixels next to the rectangle's 20 * 20 = 400.
                    return r.DrawLine({{20, 100}, {70, 100}, 3, kRed});
                  },
                  400 + 600,
                  0.02,
                  {{20, 20, kRedPixel},
                   {39, 39, kRedPixel},
                   {40, 40, kBlack},
                   {19, 20, kBlack},
                   {60, 178, kRedPixel},
                   {60, 182, kRedPixel},
                   {60, 175, kBlack},
                   {60, 185, kBlack}}}),
    CaseName);

// A rectangle as wide as a float can be still fills the window, clipped
// rather than handed to SDL as it is.
TEST_F(SdlShapesTest, HugeFilledRectIsClippedToTheWindow) {
  // The edges lie at -1e300 and 1e300, far past what an int or a float can hold, yet the part over
  // the window has to come out whole.
  ASSERT_TRUE(Ok(renderer->DrawRect({{-1e300, -1e300, 2e300, 2e300}, kRed})));
  const std::vector<Rgb> image = ReadBack();
  EXPECT_EQ(CountNotBlack(image), kWidth * kHeight);
}

TEST_F(SdlShapesTest, TooManyPolygonPointsIsAnError) {
  // One point over the limit. The points are identical, which alone would draw nothing and be no
  // error, so the error shows that the number of points is checked first.
  std::vector<core::Vector2> points(rendering::DrawPolygonInput::kMaxPolygonPoints + 1,
                                    core::Vector2{10, 10});
  const core::Error err = renderer->DrawPolygon({points, {}, 0, kRed});
  ASSERT_TRUE(err.IsError());
  // The text spells out both numbers, so it has to change along with kMaxPolygonPoints.
  EXPECT_EQ(err.Message(), "A polygon has 65537 points, more than 65536");
  EXPECT_EQ(CountNotBlack(ReadBack()), 0);
}

// ---------------------------------------------------------------------------
// Color, alpha and the blend modes, over a gray already drawn.

struct BlendCase {
  // A source color and blend mode with the result worked out by hand. The color's alpha takes part
  // in Blend and Add, while Opaque writes the color as if it were solid.
  const char* name;
  rendering::Color color;
  rendering::BlendMode blend;
  Rgb want;  // over (100, 100, 100)
};

std::string BlendName(const testing::TestParamInfo<BlendCase>& info) { return info.param.name; }

class SdlShapeBlendTest : public SdlShapesTest, public testing::WithParamInterface<BlendCase> {};

// Each mode through both SDL paths: the filled rectangle and the triangles.
TEST_P(SdlShapeBlendTest, CombinesWithWhatIsThere) {
  const BlendCase& c = GetParam();
  // A solid gray backdrop over x 0 to 199 and y 0 to 99. The rectangle and the circle probed below
  // lie wholly on it and don't touch each other, so each meets untouched gray.
  ASSERT_TRUE(Ok(renderer->DrawRect({{0, 0, 200, 100}, {100, 100, 100, 255}})));
  ASSERT_TRUE(Ok(renderer->DrawRect({{10, 10, 40, 40}, c.color, c.blend})));
  ASSERT_TRUE(Ok(renderer->DrawCircle({{120, 50}, 20, c.color, c.blend})));
  ASSERT_TRUE(Ok(renderer->DrawRect({{210, 10, 40, 40}, c.color, c.blend})));  // over black
  const std::vector<Rgb> image = ReadBack();
  // The tolerance of 3 allows for rounding that may differ between SDL's rectangle fill and its
  // triangles.
  EXPECT_TRUE(Near(At(image, 30, 30), c.want, 3)) << "rectangle: " << At(image, 30, 30);
  EXPECT_TRUE(Near(At(image, 120, 50), c.want, 3)) << "circle: " << At(image, 120, 50);
  // The backdrop beside the shapes must be exactly as drawn: a blend mode may change nothing
  // outside its shape.
  EXPECT_EQ(At(image, 5, 5), (Rgb{100, 100, 100}));
}

// Worked against gray 100: HalfAlpha gives 200 * 128 / 255 + 100 * 127 / 255 = 150 for red and 50
// for the rest. AddFadedByAlpha adds 100 * 128 / 255 = 50 and 50 * 128 / 255 = 25, making 150 and
// 125. Multiply gives 100 * 128 / 255 = 50 for green.
INSTANTIATE_TEST_SUITE_P(
    Modes, SdlShapeBlendTest,
    testing::Values(
        BlendCase{"Opaque", {200, 40, 10, 255}, rendering::BlendMode::Blend, {200, 40, 10}},
        BlendCase{"HalfAlpha", {200, 0, 0, 128}, rendering::BlendMode::Blend, {150, 50, 50}},
        BlendCase{"Add", {100, 50, 0, 255}, rendering::BlendMode::Add, {200, 150, 100}},
        BlendCase{"AddFadedByAlpha", {100, 50, 0, 128}, rendering::BlendMode::Add, {150, 125, 100}},
        BlendCase{"Multiply", {255, 128, 0, 255}, rendering::BlendMode::Multiply, {100, 50, 0}},
        BlendCase{
            "NoBlendingReplaces", {200, 0, 0, 128}, rendering::BlendMode::Opaque, {200, 0, 0}}),
    BlendName);

// ---------------------------------------------------------------------------
// The Shape2D node and draw callbacks.

TEST_F(SdlShapesTest, ShapeNodeDrawsAtItsGlobalPositionAboveItsChildren) {
  auto root = node::NewNode();
  auto parent = node::NewNode2D();
  parent->Position = {100, 50};
  auto box = node::NewRectShape2D({40, 40}, kRed);
  box->Position = {10, 10};  // globally (110, 60)
  // Green under red, so that the draw order decides the color at their common center, globally
  // (130, 80).
  auto dot = node::NewCircleShape2D(10, kGreen);
  dot->Position = {20, 20};  // under the box: its own child, drawn first
  box->AddChild(dot);
  // A line node runs from its own position to the given end point, so position and rotation both
  // move it.
  auto bar = node::NewLineShape2D({50, 0}, 4, kGreen);
  bar->Position = {10, 150};
  bar->Rotation = 90;  // now straight down from (10, 150)
  auto tri = node::NewPolygonShape2D({{0, 0}, {30, 0}, {0, 30}}, kGreen);
  tri->Position = {200, 150};
  tri->Filled = false;
  tri->Thickness = 2;
  parent->AddChild(box);
  root->AddChild(parent);
  root->AddChild(bar);
  root->AddChild(tri);

  // Walks the tree and draws without presenting, which is why the pixels can still be read back
  // afterwards.
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  std::vector<Rgb> image = ReadBack();
  ExpectProbes(image, {{111, 61, kRedPixel},
                       {130, 80, kRedPixel},  // the child's center, covered by its parent
                       {149, 99, kRedPixel},
                       {150, 80, kBlack},
                       {10, 175, {0, 255, 0}},
                       {30, 152, kBlack},
                       {201, 151, {0, 255, 0}},
                       {207, 157, kBlack}});

  // Invisible: nothing, children included.
  ASSERT_TRUE(Ok(renderer->Draw()));
  box->SetVisible(false);
  // The hidden box's child moves to (210, 160) globally, clear of the box and in the hollow of the
  // outlined triangle. If it were still drawn, that pixel would turn green with nothing to mask
  // it.
  dot->Position = {100, 100};
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  image = ReadBack();
  EXPECT_EQ(At(image, 130, 80), kBlack);
  EXPECT_EQ(At(image, 210, 160), kBlack);
}

TEST_F(SdlShapesTest, ShapeNodeFollowsTheCameraNode) {
  auto root = node::NewNode();
  auto camera = node::NewCamera2D(renderer, rendering::NewStandardCamera());
  camera->Position = {50, 50};
  camera->Zoom = 2;
  // The callback refers to the local variable camera, so it must run while this test's scope is
  // alive; it does so during Update below.
  camera->OnReady([&camera] { return camera->Enable(); });
  auto box = node::NewRectShape2D({10, 10}, kRed);
  box->Position = {60, 60};  // (20, 20) on screen, 20 x 20
  root->AddChild(camera);
  root->AddChild(box);
  // Update has to come before Draw: it runs the ready callback that enables the camera. Without it
  // the box would be drawn at (60, 60) and cover 100 pixels, not 400.
  ASSERT_TRUE(Ok(root->Update()));
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  const std::vector<Rgb> image = ReadBack();
  EXPECT_EQ(CountNotBlack(image), 400);
  ExpectProbes(image, {{20, 20, kRedPixel}, {39, 39, kRedPixel}, {19, 20, kBlack}});
}

TEST_F(SdlShapesTest, DrawCallbacksDrawShapesInTreeOrder) {
  auto root = node::NewNode();
  auto under = node::NewRectShape2D({60, 60}, kRed);
  root->AddChild(under);
  // The root's callback runs after its children: over the red square.
  root->OnDraw2D([](rendering::Renderer2D& r) { return r.DrawCircle({{30, 30}, 10, kGreen}); });
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  const std::vector<Rgb> image = ReadBack();
  // The center proves that the circle came second; (5, 5) is 35 from it, well outside the radius
  // of 10, and proves that the square was drawn at all.
  EXPECT_EQ(At(image, 30, 30), (Rgb{0, 255, 0}));
  EXPECT_EQ(At(image, 5, 5), kRedPixel);
}

// The triangle buffers keep their size from frame to frame: once a scene's
// biggest shape has been drawn, drawing it again allocates nothing, in tree
// order and sorted (a ZIndex and a screen layer).
TEST_F(SdlShapesTest, SteadyDrawingAllocatesNothing) {
  // The two rounds build the same kind of tree; the second adds z indices and a screen layer, so
  // that drawing has to sort.
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "tree order");
    auto root = node::NewNode();
    for (int i = 0; i < 50; ++i) {
      // Radii run from 5 to 54, so later circles may need more room than earlier ones within a
      // single pass.
      auto circle = node::NewCircleShape2D(5 + i, kRed);
      circle->Filled = (i % 2) == 0;
      circle->Position = {static_cast<double>(i * 6), 100};
      root->AddChild(circle);
      auto poly = node::NewPolygonShape2D({{0, 0}, {20, 0}, {25, 10}, {10, 20}}, kGreen);
      poly->Position = {static_cast<double>(i * 6), 20};
      poly->Rotation = i;
      poly->Filled = (i % 3) != 0;
      root->AddChild(poly);
      auto line = node::NewLineShape2D({30, 5}, 3, kGreen);
      root->AddChild(line);
      auto box = node::NewRectShape2D({8, 8}, kRed);
      box->Filled = (i % 2) != 0;
      // Every fourth box is left unturned, so both the axis-aligned and the turned rectangles are
      // exercised, filled and outlined.
      box->Rotation = i % 4 == 0 ? 0 : i;
      if (sorted) {
        // Cycles through -2, -1, 0, 1, 2, so neighbors in the tree differ in order and the sort
        // has real work to do.
        box->ZIndex = i % 5 - 2;
      }
      root->AddChild(box);
    }
    if (sorted) {
      auto hud = node::NewScreenLayer();
      hud->AddChild(node::NewRectShape2D({50, 10}, kGreen));
      root->AddChild(hud);
    }
    // The warm-up pass: allocations are allowed here, while buffers grow to fit the scene. Moving
    // this into the counted loop would make the test fail.
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    ASSERT_TRUE(Ok(renderer->Draw()));
    // Presenting is left out: the display driver allocates there on its own.
    std::size_t news = 0;
    for (int frame = 0; frame < 20; ++frame) {
      // The count is sampled just around the tree's draw pass. The Ok call falls inside that span,
      // so its success path must not allocate either.
      const std::size_t before = gNews;
      ASSERT_TRUE(Ok(root->Draw(*renderer)));
      // Added up before renderer->Draw() runs, which keeps what presenting allocates out of the
      // sum.
      news += gNews - before;
      ASSERT_TRUE(Ok(renderer->Draw()));
    }
    EXPECT_EQ(news, 0U) << "allocations in 20 steady draw passes";
  }
}

// Shapes that cannot be drawn (sizes not above 0, not convex, no area, not
// finite, out of reach) draw nothing, are no error, and write no line, frame
// after frame.
TEST_F(SdlShapesTest, ValuesItCannotDrawDrawNothingAndLogNothing) {
  // Concave: the third point, (30, 20), cuts into the shape.
  const std::vector<core::Vector2> dented{{0, 0}, {60, 0}, {30, 20}, {60, 60}, {0, 60}};
  // A five-pointed star that turns the same way at all its corners but goes round twice. A check
  // of the turn directions alone would take it for convex.
  const std::vector<core::Vector2> star{{50, 0}, {80, 90}, {5, 35}, {95, 35}, {20, 90}};
  // The edges cross, and the two halves wind in opposite directions, so their signed areas cancel
  // to zero.
  const std::vector<core::Vector2> bowtie{{0, 0}, {60, 60}, {60, 0}, {0, 60}};
  const std::vector<core::Vector2> onALine{{0, 0}, {30, 30}, {60, 60}, {10, 10}};
  const std::vector<core::Vector2> onePoint{{40, 40}, {40, 40}, {40, 40}};
  // NaN makes comparisons such as "size <= 0" false, so values like this slip through range checks
  // that don't ask for finite numbers.
  const std::vector<core::Vector2> notFinite{{0, 0}, {50, kNaN}, {0, 50}};
  const std::vector<core::Vector2> two{{0, 0}, {50, 0}};
  // Each entry makes one draw call, and its index names it in a failure message. The polygon
  // entries that capture by reference read the lists above, which outlive this vector.
  const std::vector<std::function<core::Error(rendering::Renderer2D&)>> draws = {
      [](auto& r) {
        return r.DrawRect({{kNaN, 10, 20, 20}, kRed});
      },
      [](auto& r) {
        return r.DrawRect({{10, 10, kInf, 20}, kRed});
      },
      [](auto& r) {
        return r.DrawRect({{10, 10, 0, 20}, kRed});
      },
      [](auto& r) {
        return r.DrawRect({{10, 10, 20, 0}, kRed, rendering::BlendMode::Blend, false});
      },
      [](auto& r) {
        // A negative width is not taken as a rectangle stretching to the left; it draws nothing.
        return r.DrawRect({{10, 10, -20, 20}, kRed});
      },
      [](auto& r) {
        return r.DrawRect({{10, 10, 20, 20}, kRed, rendering::BlendMode::Blend, true, 1, kNaN});
      },
      [](auto& r) {
        // Thickness counts here because the rectangle is not filled; a filled one has no outline
        // for it to apply to.
        return r.DrawRect({{10, 10, 20, 20}, kRed, rendering::BlendMode::Blend, false, 0});
      },
      [](auto& r) {
        return r.DrawRect({{10, 10, 20, 20}, kRed, rendering::BlendMode::Blend, false, kNaN});
      },
      [](auto& r) {
        // Turned by 10 degrees and starting at 1e300, this rectangle is out of reach as a whole,
        // unlike the huge unturned one that covers the window and is clipped to it.
        return r.DrawRect(
            {{1e300, 1e300, 1e300, 1e300}, kRed, rendering::BlendMode::Blend, true, 1, 10});
      },
      [](auto& r) {
        return r.DrawLine({{kNaN, 0}, {100, 100}, 3, kRed});
      },
      [](auto& r) {
        return r.DrawLine({{0, 0}, {100, 100}, 0, kRed});
      },
      [](auto& r) {
        return r.DrawLine({{0, 0}, {100, 100}, -kInf, kRed});
      },
      [](auto& r) {
        // Both ends are the same point, so the line has no direction to lay its width across,
        // however wide it is.
        return r.DrawLine({{50, 50}, {50, 50}, 5, kRed});
      },
      [](auto& r) {
        // Starts in the window's corner but ends out of reach. The visible part is not drawn
        // either: the whole line is dropped.
        return r.DrawLine({{0, 0}, {1e30, 1e30}, 5, kRed});
      },
      [](auto& r) {
        return r.DrawCircle({{100, 100}, -5, kRed});
      },
      [](auto& r) {
        return r.DrawCircle({{100, 100}, 0, kRed});
      },
      [](auto& r) {
        return r.DrawCircle({{100, 100}, kInf, kRed});
      },
      [](auto& r) {
        return r.DrawCircle({{kNaN, 100}, 5, kRed});
      },
      [](auto& r) {
        return r.DrawCircle({{100, 100}, 5, kRed, rendering::BlendMode::Blend, false, kNaN});
      },
      [&](auto& r) {
        return r.DrawPolygon({dented, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        return r.DrawPolygon({star, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        return r.DrawPolygon({bowtie, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        return r.DrawPolygon({onALine, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        return r.DrawPolygon({onePoint, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        return r.DrawPolygon({notFinite, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        return r.DrawPolygon({two, {10, 10}, 0, kRed});
      },
      [&](auto& r) {
        // The rule on convexity holds for outlines too, not just for filling.
        return r.DrawPolygon({dented, {10, 10}, 0, kRed, rendering::BlendMode::Blend, false, 2});
      },
      [&](auto& r) {
        return r.DrawPolygon({two, {kInf, 10}, 0, kRed});
      },
      [](auto& r) {
        return r.DrawPolygon({{}, {10, 10}, 0, kRed});
      },
  };
  // The same values through nodes: nothing from the tree walk either.
  auto root = node::NewNode();
  root->AddChild(node::NewPolygonShape2D(star, kRed));
  root->AddChild(node::NewRectShape2D({0, 30}, kRed));
  root->AddChild(node::NewCircleShape2D(kNaN, kRed));
  root->AddChild(node::NewLineShape2D({kInf, 0}, 3, kRed));
  // The size is fine and the position is not, so the bad value reaches the renderer through the
  // node's global position.
  auto moved = node::NewRectShape2D({30, 30}, kRed);
  moved->Position = {kNaN, 0};
  root->AddChild(moved);

  // From here until GetCapturedStderr at the end, all three frames write into one capture, so a
  // message logged just once, in any frame, fails the test.
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(Ok(renderer->Draw()));
    for (std::size_t i = 0; i < draws.size(); ++i) {
      EXPECT_TRUE(Ok(draws[i](*renderer))) << "draw " << i;
      // Reading back after each call pins a stray pixel on the draw that made it. No clearing is
      // needed between the calls, since the window is expected to stay black throughout.
      EXPECT_EQ(CountNotBlack(ReadBack()), 0) << "draw " << i;
    }
    EXPECT_TRUE(Ok(root->Draw(*renderer)));
    EXPECT_EQ(CountNotBlack(ReadBack()), 0) << "the nodes";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A screen layer draws its shapes in window pixels under a zoomed and offset
// camera, above the world; the world's shapes go through the camera. The
// renderer's own switch does the same for draw callbacks.
TEST_F(SdlShapesTest, AScreenLayerIgnoresAZoomedAndOffsetCamera) {
  // World points map to (x - 30) * 2 and (y - 40) * 2. Nodes in the layer must ignore this, so
  // their positions double as the pixels probed below.
  UseCamera(2, {30, 40});
  auto root = node::NewNode();
  auto world = node::NewRectShape2D({10, 10}, kRed);
  world->Position = {40, 50};  // (20, 20) on screen, 20 x 20
  auto hud = node::NewScreenLayer();
  auto panel = node::NewRectShape2D({10, 10}, kGreen);
  panel->Position = {100, 10};  // (100, 10) on screen, 10 x 10
  auto ring = node::NewCircleShape2D(10, kGreen);
  ring->Position = {200, 100};
  ring->Filled = false;
  ring->Thickness = 2;
  auto cover = node::NewRectShape2D({10, 10}, kGreen);
  // Covers pixels 25 to 34 both ways, inside the world rectangle's 20 to 39, which leaves a red
  // rim around it to probe.
  cover->Position = {25, 25};  // over the world's rectangle, drawn after it
  hud->AddChild(panel);
  hud->AddChild(ring);
  hud->AddChild(cover);
  root->AddChild(hud);  // first in the tree, still on top
  root->AddChild(world);
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  const Rgb green{0, 255, 0};
  std::vector<Rgb> image = ReadBack();
  // The ring, with radius 10 and thickness 2, spans 8 to 10 from (200, 100): 9 to the right is
  // green, while the center and 13 to the right are black.
  ExpectProbes(image, {{20, 20, kRedPixel},
                       {30, 30, green},  // the layer's cover over the world
                       {34, 34, green},
                       {36, 36, kRedPixel},
                       {39, 39, kRedPixel},
                       {40, 40, kBlack},
                       {24, 30, kRedPixel},
                       {100, 10, green},
                       {109, 19, green},
                       {110, 19, kBlack},
                       {99, 10, kBlack},
                       {209, 100, green},
                       {200, 100, kBlack},
                       {213, 100, kBlack}});
  // The pass put the renderer back in world space.
  EXPECT_FALSE(renderer->GetView().ScreenSpace);

  ASSERT_TRUE(Ok(renderer->Draw()));
  // Through the camera this line would run along y = (50 - 40) * 2 = 20, four pixels wide. In
  // screen space it stays on y = 50 and two wide, so (30, 50) is red and (30, 53) black.
  ASSERT_TRUE(Ok(renderer->SetScreenSpace(true)));
  ASSERT_TRUE(Ok(renderer->DrawLine({{10, 50}, {60, 50}, 2, kRed})));
  // The switch stays on until it is turned off, so it has to be reset before the next line, which
  // is meant to go through the camera.
  ASSERT_TRUE(Ok(renderer->SetScreenSpace(false)));
  // (10, 100) to (60, 100) on screen, 4 wide.
  ASSERT_TRUE(Ok(renderer->DrawLine({{35, 90}, {60, 90}, 2, kRed})));
  image = ReadBack();
  ExpectProbes(image, {{30, 50, kRedPixel},
                       {30, 53, kBlack},
                       {30, 98, kRedPixel},
                       {30, 101, kRedPixel},
                       {30, 104, kBlack},
                       {30, 95, kBlack}});
}

// The centered camera puts its offset in the middle of the window, for
// shapes as for sprites.
TEST_F(SdlShapesTest, TheCenteredCameraCentersShapes) {
  auto camera = rendering::NewCenteredCamera();
  camera->SetOffset({100, 100});
  camera->SetZoom(2);
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  // The screen position is (point - offset) * zoom plus half the window: x = (95 - 100) * 2 + 160
  // = 150 and y = 110, 20 pixels a side. The last covered pixel is (169, 129).
  ASSERT_TRUE(Ok(renderer->DrawRect({{95, 95, 10, 10}, kRed})));
  // The center maps to (30 * 2 + 160, 120) = (220, 120) and the radius to 10, so 12 below the
  // center is already outside.
  ASSERT_TRUE(Ok(renderer->DrawCircle({{130, 100}, 5, kRed})));
  const std::vector<Rgb> image = ReadBack();
  ExpectProbes(image, {{kWidth / 2 - 10, kHeight / 2 - 10, kRedPixel},
                       {kWidth / 2 + 9, kHeight / 2 + 9, kRedPixel},
                       {kWidth / 2 + 10, kHeight / 2, kBlack},
                       {kWidth / 2 + 60, kHeight / 2, kRedPixel},
                       {kWidth / 2 + 60, kHeight / 2 + 12, kBlack}});
}

// A shape's ZIndex against a sprite's: lower draws first, equal keeps tree
// order (the shape is after the sprite in the tree).
TEST_F(SdlShapesTest, ZIndexOrdersAShapeAgainstASprite) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 40, 40, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 0, 0, 255, 255));
  // SDL textures belong to the renderer that created them, so this one is made from the fixture's
  // own. The pixels are copied, which lets the surface go right after.
  SDL_Texture* raw = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  // Freed before the texture is checked, so the surface is released also when creating the texture
  // failed.
  SDL_FreeSurface(surface);
  ASSERT_NE(raw, nullptr) << SDL_GetError();
  auto texture = std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), raw);

  struct Case {
    int spriteZ;
    int shapeZ;
    Rgb overlap;
  };
  const Rgb blue{0, 0, 255};
  // The pairs with both values on the same side of zero, 5 and 4 or -3 and -2, show that the two
  // are compared with each other and not merely with zero.
  for (const Case& c : {Case{0, 0, kRedPixel}, Case{0, -1, blue}, Case{0, 1, kRedPixel},
                        Case{5, 4, blue}, Case{-3, -2, kRedPixel}}) {
    SCOPED_TRACE("sprite " + std::to_string(c.spriteZ) + ", shape " + std::to_string(c.shapeZ));
    auto root = node::NewNode();
    auto sprite = node::NewSprite2D(texture);
    sprite->ZIndex = c.spriteZ;
    auto shape = node::NewRectShape2D({40, 40}, kRed);
    // Sprite and shape, each 40 by 40, overlap from 20 to 39. So (10, 10) is sprite alone, (50,
    // 50) is shape alone, and (30, 30) shows which came last.
    shape->Position = {20, 20};
    shape->ZIndex = c.shapeZ;
    root->AddChild(sprite);
    root->AddChild(shape);
    // Presents and clears what the previous pair left behind; otherwise its pixels could satisfy
    // the probes.
    ASSERT_TRUE(Ok(renderer->Draw()));
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    const std::vector<Rgb> image = ReadBack();
    ExpectProbes(image, {{30, 30, c.overlap}, {10, 10, blue}, {50, 50, kRedPixel}});
  }
}

// After Destroy every shape call is an error, never a touch of a freed
// SDL renderer.
TEST_F(SdlShapesTest, ShapesOnADestroyedRendererAreErrors) {
  const std::vector<core::Vector2> points{{0, 0}, {10, 0}, {0, 10}};
  // The shared pointer still holds the C++ object, so the calls below reach a live renderer whose
  // SDL side is gone.
  renderer->Destroy();
  // The inputs would all draw on a live renderer, so an error can come only from the destruction.
  // The rectangle is tried plain and turned, as the two may be drawn by different SDL calls.
  const core::Error errs[] = {
      renderer->DrawRect({{0, 0, 10, 10}, kRed}),
      renderer->DrawRect({{0, 0, 10, 10}, kRed, rendering::BlendMode::Blend, true, 1, 30}),
      renderer->DrawLine({{0, 0}, {10, 10}, 2, kRed}),
      renderer->DrawCircle({{10, 10}, 5, kRed}),
      renderer->DrawPolygon({points, {}, 0, kRed}),
  };
  for (const core::Error& err : errs) {
    ASSERT_TRUE(err.IsError());
    // An exact match on the text makes sure that this error, and not some failure reported by SDL,
    // came back.
    EXPECT_EQ(err.Message(), "renderer has been destroyed");
  }
}

}  // namespace
