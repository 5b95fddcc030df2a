// Sprite2D's drawing fields, the clear color, screen space and the centered
// camera, read back pixel by pixel from a real SDL window.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/texel_texture.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

// Probe coordinates are worked out from this size: 127 is the last column and row, and (64, 64) is
// the middle the centered camera aims at. Changing it means redoing those numbers.
constexpr int kWidth = 128;
constexpr int kHeight = 128;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Channels are ints, not bytes, so the differences taken in Near can go negative. Alpha is left
// out because only the visible color of a pixel is compared.
struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

std::string Show(Rgb c) {
  std::ostringstream out;
  out << "(" << c.r << "," << c.g << "," << c.b << ")";
  return out.str();
}

// Blending goes through the driver's arithmetic: a step or two of rounding.
bool Near(Rgb a, Rgb b, int tolerance) {
  // The limit is inclusive and holds for each channel on its own: with a tolerance of 3, an
  // expected 100 accepts 97 to 103.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A core::Error tests true when it holds an error, so this turns the sense around for EXPECT_TRUE
// and puts the message into the test output.
testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// 16x16 in four 8x8 quadrants: red top-left, green top-right, blue
// bottom-left, white bottom-right. Any flip or turn moves a known color.
Rgb Quadrant(int u, int v) {
  // The second half starts at 8 in both directions: u = 7 is still red, u = 8 is already green.
  if (v < 8) {
    return u < 8 ? kRed : kGreen;
  }
  return u < 8 ? kBlue : kWhite;
}

// x and y are window pixels, not texels, so a probe already includes position, scale and camera.
struct Probe {
  int x;
  int y;
  Rgb color;
};

// Each test gets its own window and renderer. The pattern throughout is to draw, read pixels back,
// then call renderer->Draw(), which ends the frame and leaves the target cleared for the next
// case. Probing after that call would see only the clear color.
class SpriteDrawTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The test name and process id go into the title, so windows of tests running side by side can
    // be told apart.
    renderer = sdl::NewSdlRenderer2D(
        {std::string("sapling sprite draw ") + info->name() + " " + std::to_string(::getpid()),
         kWidth, kHeight, false});
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // renderer and quadrants without checking them.
    ASSERT_NE(renderer, nullptr);
    quadrants = TextureOf(16, 16, [](int u, int v) {
      const Rgb c = Quadrant(u, v);
      return std::array<int, 4>{c.r, c.g, c.b, 255};
    });
    ASSERT_NE(quadrants, nullptr);
    // Ends the first, empty frame, so that the first draw of a test lands on a cleared target.
    ASSERT_TRUE(Ok(renderer->Draw()));
  }

  // The callback receives a texel's column and row and returns its red, green, blue and alpha. The
  // texture is made through the fixture's renderer, so that has to exist first.
  std::shared_ptr<sdl::SdlTexture2D> TextureOf(
      int width, int height, const std::function<std::array<int, 4>(int, int)>& color) {
    return TexelTexture(*renderer, width, height, color);
  }

  // Reads one pixel from what has been rendered so far in the current frame. RGB888 packs a pixel
  // into 32 bits with the top byte unused, hence the pitch of 4 and the shifts by 16, 8 and 0. A
  // failed read is recorded as a test failure and yields black, because raw stays 0.
  Rgb Pixel(int x, int y) {
    Uint32 raw = 0;
    const SDL_Rect one{x, y, 1, 1};
    if (SDL_RenderReadPixels(renderer->GetRenderer(), &one, SDL_PIXELFORMAT_RGB888, &raw, 4) != 0) {
      ADD_FAILURE() << "SDL_RenderReadPixels: " << SDL_GetError();
    }
    return {static_cast<int>((raw >> 16) & 0xFF), static_cast<int>((raw >> 8) & 0xFF),
            static_cast<int>(raw & 0xFF)};
  }

  void ExpectProbes(const std::vector<Probe>& probes, const std::string& label, int tolerance = 0) {
    // Failures here are not fatal, so one run reports each wrong probe of a case; the pattern of
    // wrong colors shows which way the image moved.
    for (const Probe& p : probes) {
      const Rgb got = Pixel(p.x, p.y);
      EXPECT_TRUE(Near(got, p.color, tolerance))
          << label << ": pixel (" << p.x << "," << p.y << ") is " << Show(got) << ", expected "
          << Show(p.color);
    }
  }

  // Clears to `background` (through the renderer's own clear color).
  void Background(Rgb background) {
    ASSERT_TRUE(Ok(renderer->SetClearColor({static_cast<std::uint8_t>(background.r),
                                            static_cast<std::uint8_t>(background.g),
                                            static_cast<std::uint8_t>(background.b), 255})));
    // A new clear color shows only once a frame ends, so this call is what paints it.
    ASSERT_TRUE(Ok(renderer->Draw()));
  }

  // Members are destroyed in reverse order, so the fixture lets go of its texture before its
  // renderer. The resize test empties this pointer itself, through a handler.
  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlTexture2D> quadrants;
};

struct FieldCase {
  const char* name;
  // Runs after the position has been set to (32, 32), so a case may override that too, as the
  // quarter turn does.
  std::function<void(node::Sprite2D&)> set;
  std::vector<Probe> probes;
};

// The 16x16 quadrant texture at (32, 32) on black, one field changed at a time.
TEST_F(SpriteDrawTest, EachFieldMovesTheTexelsWhereItSays) {
  // The black probes sit just outside the expected edges. By default 16 texels from 32 cover
  // pixels 32 to 47, so 31 and 48 must stay black.
  const FieldCase cases[] = {
      {"defaults",
       [](node::Sprite2D&) {},
       {{36, 36, kRed},
        {44, 36, kGreen},
        {36, 44, kBlue},
        {44, 44, kWhite},
        {31, 31, kBlack},
        {48, 48, kBlack}}},
      {"region: the top-right quadrant alone",
       [](node::Sprite2D& s) {
         // The region's corner, not the texture's, lands on the position: texel (8, 0) appears at
         // pixel (32, 32).
         s.Region = {8, 0, 8, 8};
       },
       {{32, 32, kGreen}, {39, 39, kGreen}, {40, 36, kBlack}, {36, 40, kBlack}}},
      {"region half off the texture: the part on it, in place",
       [](node::Sprite2D& s) {
         // Texels -8 to -1 do not exist, so pixels 32 to 39 stay empty and texel 0 appears at 40.
         // Pixel 44 therefore shows texel 4, which is red.
         s.Region = {-8, 0, 16, 16};
       },
       {{36, 36, kBlack}, {44, 36, kRed}, {44, 44, kBlue}, {48, 36, kBlack}}},
      {"region beyond the texture's far edges: clipped",
       [](node::Sprite2D& s) {
         // Only 8x8 of the 100x100 texels lie on the texture. They keep their size and fill pixels
         // 32 to 39 instead of being stretched.
         s.Region = {8, 8, 100, 100};
       },
       {{36, 36, kWhite}, {40, 40, kBlack}}},
      {"region wholly outside: nothing",
       [](node::Sprite2D& s) {
         s.Region = {100, 100, 8, 8};
       },
       {{32, 32, kBlack}, {36, 36, kBlack}}},
      {"zero-size region: nothing",
       [](node::Sprite2D& s) {
         s.Region = {4, 4, 0, 8};
       },
       {{32, 32, kBlack}, {36, 36, kBlack}}},
      {"origin at the center: the center on the position",
       [](node::Sprite2D& s) {
         // The image starts at 32 - 8 = 24 and ends at 39, with the four quadrants meeting at the
         // position.
         s.Origin = core::Vector2{8, 8};
       },
       {{28, 28, kRed},
        {36, 28, kGreen},
        {28, 36, kBlue},
        {36, 36, kWhite},
        {23, 23, kBlack},
        {40, 40, kBlack}}},
      {"origin of a region is counted from the region's corner",
       [](node::Sprite2D& s) {
         s.Region = {8, 8, 8, 8};
         // In the region's own coordinates (8, 8) is its far corner, so the white square ends at
         // the position and fills 24 to 31. Counted from the texture's corner it would start there
         // and fill 32 to 39.
         s.Origin = core::Vector2{8, 8};
       },
       {{28, 28, kWhite}, {31, 31, kWhite}, {32, 32, kBlack}, {23, 28, kBlack}}},
      {"scale 2 without an origin: grows from the corner",
       [](node::Sprite2D& s) {
         // Each quadrant becomes 16 pixels wide: red covers 32 to 47 and white 48 to 63.
         s.Scale = {2, 2};
       },
       {{32, 32, kRed},
        {47, 47, kRed},
        {48, 40, kGreen},
        {40, 48, kBlue},
        {63, 63, kWhite},
        {64, 64, kBlack}}},
      {"scale 2 by 1 about the center",
       [](node::Sprite2D& s) {
         s.Origin = core::Vector2{8, 8};
         // The origin is scaled along with the image: x starts at 32 - 8 * 2 = 16 and runs to 47,
         // while y starts at 32 - 8 = 24 and runs to 39.
         s.Scale = {2, 1};
       },
       {{16, 24, kRed},
        {31, 31, kRed},
        {32, 24, kGreen},
        {47, 39, kWhite},
        {15, 28, kBlack},
        {48, 28, kBlack}}},
      {"zero scale: nothing",
       [](node::Sprite2D& s) {
         // One zero axis is enough to leave nothing to draw, and the draw still has to succeed.
         s.Scale = {0, 1};
       },
       {{36, 36, kBlack}, {44, 44, kBlack}}},
      {"negative scale mirrors about the origin",
       [](node::Sprite2D& s) {
         // The image folds over its left edge and covers pixels 16 to 31, so pixel 28 shows texel
         // 3 (red) and pixel 20 texel 11 (green). FlipH differs in that it mirrors within the same
         // rectangle.
         s.Scale = {-1, 1};
       },
       {{28, 36, kRed}, {20, 36, kGreen}, {28, 44, kBlue}, {20, 44, kWhite}, {36, 36, kBlack}}},
      {"FlipH",
       [](node::Sprite2D& s) { s.FlipH = true; },
       {{36, 36, kGreen}, {44, 36, kRed}, {36, 44, kWhite}, {44, 44, kBlue}}},
      {"FlipV",
       [](node::Sprite2D& s) { s.FlipV = true; },
       {{36, 36, kBlue}, {44, 36, kWhite}, {36, 44, kRed}, {44, 44, kGreen}}},
      {"both flips",
       [](node::Sprite2D& s) {
         s.FlipH = true;
         s.FlipV = true;
       },
       {{36, 36, kWhite}, {44, 36, kBlue}, {36, 44, kGreen}, {44, 44, kRed}}},
      {"FlipH of a region half off the texture keeps the shown half in place",
       [](node::Sprite2D& s) {
         // Unflipped, texels 0 to 7 would sit at pixels 40 to 47. The flip mirrors the whole
         // 16-wide region, its empty half included, so they move to 32 to 39.
         s.Region = {-8, 0, 16, 8};
         s.FlipH = true;
       },
       {{36, 36, kRed}, {44, 36, kBlack}}},
      {"a quarter turn about the origin",
       [](node::Sprite2D& s) {
         s.Position = {64, 64};
         s.Origin = core::Vector2{0, 0};
         // Positive angles turn clockwise on screen, since y points down: an offset (x, y) becomes
         // (-y, x). The red texel at (4, 4) goes to (-4, 4), which is pixel (60, 68).
         s.Rotation = 90;
       },
       {{60, 68, kRed}, {60, 76, kGreen}, {52, 68, kBlue}, {52, 76, kWhite}, {68, 68, kBlack}}},
      {"tint multiplies each channel",
       [](node::Sprite2D& s) {
         // Each channel is texel * tint / 255: white becomes (255, 0, 128), green loses its only
         // channel and turns black, and red is unchanged.
         s.Tint = {255, 0, 128, 255};
       },
       {{36, 36, kRed}, {44, 36, kBlack}, {36, 44, {0, 0, 128}}, {44, 44, {255, 0, 128}}}},
  };
  for (const FieldCase& c : cases) {
    // A new sprite for each case, so that no field set by one case is still set in the next.
    auto sprite = node::NewSprite2D(quadrants);
    sprite->Position = {32, 32};
    c.set(*sprite);
    ASSERT_TRUE(Ok(sprite->Draw(*renderer))) << c.name;
    ExpectProbes(c.probes, c.name, 1);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

// Values that are not finite, in any field: nothing drawn, no error, and the
// same sprite draws again once they are sound.
TEST_F(SpriteDrawTest, NonFiniteValuesDrawNothingAndAreNoError) {
  const std::pair<const char*, std::function<void(node::Sprite2D&)>> cases[] = {
      {"scale NaN",
       [](node::Sprite2D& s) {
         // NaN compares false with everything, so a plain range check such as "less than zero"
         // would let it through.
         s.Scale = {kNaN, 1};
       }},
      {"scale infinite",
       [](node::Sprite2D& s) {
         s.Scale = {1, kInf};
       }},
      {"origin NaN",
       [](node::Sprite2D& s) {
         s.Origin = core::Vector2{kNaN, 0};
       }},
      {"origin infinite",
       [](node::Sprite2D& s) {
         s.Origin = core::Vector2{0, -kInf};
       }},
      {"region NaN",
       [](node::Sprite2D& s) {
         s.Region = {kNaN, 0, 8, 8};
       }},
      {"region infinite size",
       [](node::Sprite2D& s) {
         s.Region = {0, 0, kInf, 8};
       }},
      {"position NaN with a tint",
       [](node::Sprite2D& s) {
         // A sprite with no field set uses the renderer's plain draw call. The tint sends this one
         // through the full draw, so the bad position is tried there.
         s.Tint = {255, 0, 0, 255};
         s.Position = {kNaN, 32};
       }},
      {"scale beyond a float's range",
       [](node::Sprite2D& s) {
         // Finite as a double, but a float ends near 3.4e38, so the value is lost when narrowed. A
         // check for finite doubles alone would not catch it.
         s.Scale = {1e300, 1};
       }},
      {"position beyond a float's range",
       [](node::Sprite2D& s) {
         s.FlipV = true;
         s.Position = {-1e300, 32};
       }},
      {"rotation infinite with a flip",
       [](node::Sprite2D& s) {
         s.FlipH = true;
         s.Rotation = kInf;
       }},
  };
  for (const auto& [name, set] : cases) {
    auto sprite = node::NewSprite2D(quadrants);
    sprite->Position = {32, 32};
    set(*sprite);
    // The capture encloses just the draw, so anything found in it was logged by the draw. It also
    // has to be ended before the next case starts a new one.
    testing::internal::CaptureStderr();
    const core::Error err = sprite->Draw(*renderer);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Ok(err)) << name;
    EXPECT_EQ(log, "") << name;
    // Samples every fourth pixel both ways, 1024 reads in place of 16384. Any filled block of 4x4
    // pixels or more hits at least one sample, wherever a bad value might have thrown it.
    for (int y = 0; y < kHeight; y += 4) {
      for (int x = 0; x < kWidth; x += 4) {
        const Rgb got = Pixel(x, y);
        ASSERT_TRUE(Near(got, kBlack, 0)) << name << ": (" << x << "," << y << ") " << Show(got);
      }
    }
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

struct BlendCase {
  const char* name;
  rendering::BlendMode mode;
  Rgb background;
  std::array<int, 4> texel;  // the whole texture in one color, with alpha
  // An empty {} in the table has to mean opaque white: the expected values of those cases are
  // worked out with no tint at all.
  rendering::Color tint;
  Rgb expected;
};

TEST_F(SpriteDrawTest, AlphaAndEachBlendModeCombineAsDocumented) {
  // Blend mixes by alpha: blue is 255 * 128/255 + 200 * 127/255, about 227. Add weighs the source
  // by alpha and leaves the background whole: 200 * 128/255 is about 100 on top of 0. Multiply
  // scales the background by the texel: 100 * 128/255 is about 50. Opaque writes the texel's color
  // whatever its alpha.
  const BlendCase cases[] = {
      {"blend: half alpha from the texture",
       rendering::BlendMode::Blend,
       {0, 0, 200},
       {255, 255, 255, 128},
       {},
       {128, 128, 227}},
      {"blend: half alpha from the tint",
       rendering::BlendMode::Blend,
       {0, 0, 200},
       {255, 255, 255, 255},
       {255, 255, 255, 128},
       {128, 128, 227}},
      {"blend: alpha 0 leaves the background",
       rendering::BlendMode::Blend,
       {0, 0, 200},
       {255, 255, 255, 255},
       {255, 255, 255, 0},
       {0, 0, 200}},
      {"add", rendering::BlendMode::Add, {0, 100, 100}, {255, 0, 0, 255}, {}, {255, 100, 100}},
      {"add weighs by alpha",
       rendering::BlendMode::Add,
       {0, 100, 100},
       {200, 0, 0, 128},
       {},
       {100, 100, 100}},
      {"multiply",
       rendering::BlendMode::Multiply,
       {200, 100, 50},
       {255, 128, 0, 255},
       {},
       {200, 50, 0}},
      {"multiply by white leaves the background",
       rendering::BlendMode::Multiply,
       {200, 100, 50},
       {255, 255, 255, 255},
       {},
       {200, 100, 50}},
      {"opaque ignores alpha",
       rendering::BlendMode::Opaque,
       {0, 0, 200},
       {255, 0, 0, 128},
       {},
       {255, 0, 0}},
  };
  for (const BlendCase& c : cases) {
    Background(c.background);
    const auto texture = TextureOf(8, 8, [&c](int, int) { return c.texel; });
    ASSERT_NE(texture, nullptr);
    auto sprite = node::NewSprite2D(texture);
    sprite->Position = {32, 32};
    sprite->Blend = c.mode;
    sprite->Tint = c.tint;
    ASSERT_TRUE(Ok(sprite->Draw(*renderer))) << c.name;
    // The second probe lies outside the sprite's square of 32 to 39. It shows that the background
    // was right to begin with and that the blend did not reach past the sprite.
    ExpectProbes({{36, 36, c.expected}, {20, 20, c.background}}, c.name, 3);
    // The texture's own state is back: a plain draw of it is not tinted,
    // faded or blended by the last one.
    SDL_BlendMode mode = SDL_BLENDMODE_INVALID;
    // The starting values differ from the expected ones, so a getter that fails without writing
    // cannot make the checks pass.
    Uint8 r = 0;
    Uint8 g = 0;
    Uint8 b = 0;
    Uint8 a = 0;
    SDL_GetTextureBlendMode(texture->GetSdlTexture(), &mode);
    SDL_GetTextureColorMod(texture->GetSdlTexture(), &r, &g, &b);
    SDL_GetTextureAlphaMod(texture->GetSdlTexture(), &a);
    // The same mode is expected after each case, including those drawn with Add, Multiply or
    // Opaque.
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND) << c.name;
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 255, 255, 255})) << c.name;
  }
}

// A tinted sprite and a plain one of the same texture, drawn one after the
// other: the plain one keeps the texture's own colors.
TEST_F(SpriteDrawTest, ATintDoesNotLeakIntoTheNextDrawOfTheTexture) {
  auto tinted = node::NewSprite2D(quadrants);
  tinted->Position = {16, 16};
  // A black tint left on the texture would turn the plain sprite's red and white probes black.
  // Added onto a black background, the tinted sprite itself leaves no trace.
  tinted->Tint = {0, 0, 0, 255};
  tinted->Blend = rendering::BlendMode::Add;
  auto plain = node::NewSprite2D(quadrants);
  plain->Position = {64, 64};
  ASSERT_TRUE(Ok(tinted->Draw(*renderer)));
  ASSERT_TRUE(Ok(plain->Draw(*renderer)));
  ExpectProbes({{20, 20, kBlack}, {68, 68, kRed}, {76, 76, kWhite}}, "after a tinted draw");
}

TEST_F(SpriteDrawTest, TheClearColorFillsTheNextFrameAndBlackIsTheDefault) {
  ExpectProbes({{0, 0, kBlack}, {127, 127, kBlack}}, "default");
  // Three different channel values, so that a swapped channel order would show up.
  Background({10, 20, 30});
  ExpectProbes({{0, 0, {10, 20, 30}}, {64, 64, {10, 20, 30}}, {127, 127, {10, 20, 30}}},
               "after SetClearColor");
  // Set mid-frame, it waits for the end of the frame.
  ASSERT_TRUE(Ok(renderer->SetClearColor({200, 0, 0, 255})));
  ExpectProbes({{64, 64, {10, 20, 30}}}, "before the frame ends");
  ASSERT_TRUE(Ok(renderer->Draw()));
  ExpectProbes({{64, 64, {200, 0, 0}}}, "next frame");
}

// Screen space under a camera that zooms and shifts: the plain draw and the
// full draw both land in window pixels, and leaving it restores the camera.
TEST_F(SpriteDrawTest, ScreenSpaceIgnoresAZoomedAndOffsetCamera) {
  auto camera = rendering::NewStandardCamera();
  camera->SetZoom(2);
  // This camera maps a point to (point - offset) * zoom, with the result counted from the window's
  // top-left corner.
  camera->SetOffset({10, 10});
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  // A sprite with no field set and one with a tint reach the renderer through different calls, so
  // both are tried.
  for (const bool full : {false, true}) {
    const std::string label = full ? "full draw" : "plain draw";
    auto sprite = node::NewSprite2D(quadrants);
    sprite->Position = {32, 32};
    if (full) {
      // The smallest change from white: enough to choose the full draw while the colors stay all
      // but the same. Red has no blue to lose, so its probes need no second value.
      sprite->Tint = {255, 255, 254, 255};
    }
    ASSERT_TRUE(Ok(renderer->SetScreenSpace(true)));
    ASSERT_TRUE(Ok(sprite->Draw(*renderer)));
    ExpectProbes({{32, 32, kRed}, {47, 47, {255, 255, full ? 254 : 255}}, {48, 48, kBlack}},
                 label + " in screen space", 1);
    ASSERT_TRUE(Ok(renderer->Draw()));
    // Switched between frames, so the camera probes see nothing of the screen space draw.
    ASSERT_TRUE(Ok(renderer->SetScreenSpace(false)));
    ASSERT_TRUE(Ok(sprite->Draw(*renderer)));
    // (32 - 10) * 2 = 44, 32 pixels wide.
    ExpectProbes({{44, 44, kRed},
                  {59, 59, kRed},
                  {60, 44, kGreen},
                  {75, 75, {255, 255, full ? 254 : 255}},
                  {43, 43, kBlack},
                  {76, 76, kBlack}},
                 label + " through the camera", 1);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

// The centered camera puts its offset in the middle of the window and zooms
// about it, and keeps it there when the window changes size.
TEST_F(SpriteDrawTest, TheCenteredCameraKeepsItsOffsetInTheMiddle) {
  auto camera = rendering::NewCenteredCamera();
  camera->SetOffset({100, 100});
  camera->SetZoom(2);
  // The mapping is (point - offset) * zoom + half the window: the sprite's corner at (100, 100)
  // goes to 0 * 2 + 64 = 64, and its 32 pixels end at 95.
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  auto sprite = node::NewSprite2D(quadrants);
  sprite->Position = {100, 100};  // its corner on the camera's point
  ASSERT_TRUE(Ok(sprite->Draw(*renderer)));
  ExpectProbes({{64, 64, kRed},
                {79, 79, kRed},
                {80, 64, kGreen},
                {95, 95, kWhite},
                {63, 63, kBlack},
                {96, 96, kBlack}},
               "128 x 128");

  // Starting from 0 makes the loop below run at least once, so the size is really asked for.
  std::int32_t w = 0;
  std::int32_t h = 0;
  SDL_SetWindowSize(renderer->GetWindow(), 200, 100);
  // The X server applies the size when it gets to it.
  for (int i = 0; i < 200 && (w != 200 || h != 100); ++i) {
    SDL_Delay(5);
    // Pumps the window's events, which is how the resize gets through. Its result is dropped
    // because the size read next decides whether to go on; the loop gives up after 200 waits of 5
    // ms, about a second.
    static_cast<void>(renderer->Update());
    ASSERT_TRUE(Ok(renderer->GetOutputSize(w, h)));
  }
  ASSERT_EQ(w, 200);
  ASSERT_EQ(h, 100);
  // Ends the frame that still holds the sprite drawn for the old size, so the probes below see
  // only the new draw.
  ASSERT_TRUE(Ok(renderer->Draw()));
  // Neither camera nor sprite has been touched, yet the corner moves to (200 / 2, 100 / 2) = (100,
  // 50), and 32 pixels on it ends at (131, 81).
  ASSERT_TRUE(Ok(sprite->Draw(*renderer)));
  ExpectProbes({{100, 50, kRed}, {131, 81, kWhite}, {99, 49, kBlack}, {132, 82, kBlack}},
               "200 x 100");
}

// Dropped resources mid-game: the full draw after the renderer is gone, a
// texture of another renderer kind, a resize handler that drops the last
// owner of the renderer or removes itself, and one that throws.
TEST_F(SpriteDrawTest, DroppedAndForeignResourcesAreErrorsNotCrashes) {
  class Foreign final : public rendering::Texture2D {
   public:
    void Destroy() override {}
    core::Vector2 GetCenter() override { return {4, 4}; }
    // A real size gives the sprite something to draw, so that the call gets as far as the
    // renderer, which then refuses the texture's type.
    core::Rect2D GetRect() override { return {0, 0, 8, 8}; }
  };
  auto foreign = node::NewSprite2D(std::make_shared<Foreign>());
  foreign->Tint = {1, 2, 3, 4};
  EXPECT_EQ(foreign->Draw(*renderer).Message(), "Texture is not an SdlTexture2D!");

  auto sprite = node::NewSprite2D(quadrants);
  sprite->Scale = {2, 2};
  // The C++ objects live on through the fixture's pointers while the SDL resources behind them are
  // gone, so the calls below must answer with errors.
  renderer->Destroy();
  // The texture can no longer say its size (it logs that), so the sprite has
  // nothing to draw; the renderer refuses the copy itself.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Ok(sprite->Draw(*renderer)));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not get texture data: "),
            std::string::npos);
  rendering::DrawTexture2DExInput input;
  // A plain pointer that owns nothing; the fixture's quadrants member keeps the texture object
  // alive during the call.
  input.Texture = quadrants.get();
  input.Rect = {0, 0, 16, 16};
  EXPECT_EQ(renderer->DrawTexture2DEx(input).Message(), "texture or renderer has been destroyed");
  // Values no window can have, to show that the failed query leaves its output alone.
  std::int32_t w = -1;
  std::int32_t h = -1;
  EXPECT_TRUE(renderer->GetOutputSize(w, h).IsError());
  EXPECT_EQ(w, -1);
  // Storing a color still succeeds after the renderer is destroyed, whereas drawing a frame does
  // not.
  EXPECT_TRUE(Ok(renderer->SetClearColor({1, 2, 3, 255})));
  EXPECT_TRUE(renderer->Draw().IsError());
}

TEST_F(SpriteDrawTest, ResizeHandlersMayDropTheRendererRemoveThemselvesOrThrow) {
  std::vector<std::int32_t> seen;
  // Captured by reference, because the id is known only after AddResizeHandler has returned, while
  // the handler needs it later. Zero is also what a refused handler gets, as checked below.
  sdl::EventHandlerId self = 0;
  self = renderer->AddResizeHandler([&](std::int32_t w, std::int32_t) {
    seen.push_back(w);
    renderer->RemoveEventHandler(self);  // its own entry, mid-call
  });
  renderer->AddResizeHandler([thrown = false](std::int32_t, std::int32_t) mutable {
    // The flag lives inside the handler. exchange returns the old value, so the first call throws
    // and later calls let the walk go on to the next handler.
    if (!std::exchange(thrown, true)) {
      throw std::runtime_error("resize handler failed");
    }
  });
  // A weak pointer does not keep the renderer alive, so it can show that the object was destroyed
  // and not just that the fixture's pointer was emptied.
  std::weak_ptr<sdl::SdlRenderer2D> watch = renderer;
  // Added last on purpose of order: the throwing handler comes before it and holds it back on the
  // first resize. When it does run, it drops the renderer while that renderer's own Update is
  // still on the stack.
  renderer->AddResizeHandler([&](std::int32_t, std::int32_t) { renderer.reset(); });
  EXPECT_EQ(renderer->AddResizeHandler(nullptr), 0u);

  SDL_SetWindowSize(renderer->GetWindow(), 150, 90);
  bool threw = false;
  // Resizes arrive when the window system delivers them, so this keeps pumping for up to 400 * 5
  // ms, about two seconds. Update lets the handler's exception through to its caller.
  for (int i = 0; i < 400 && !threw; ++i) {
    SDL_Delay(5);
    try {
      static_cast<void>(renderer->Update());
    } catch (const std::runtime_error&) {
      threw = true;
    }
  }
  ASSERT_TRUE(threw) << "no resize reached the handlers";
  EXPECT_EQ(seen, std::vector<std::int32_t>{150});
  // The throw stopped that event's walk before the handler that drops the
  // renderer; the next resize reaches it, and the pump that runs it ends
  // safely although the renderer goes with it.
  SDL_SetWindowSize(renderer->GetWindow(), 140, 80);
  // The pointer is tested before each round because the last handler empties it during Update; one
  // more call through it would dereference null.
  for (int i = 0; i < 400 && renderer; ++i) {
    SDL_Delay(5);
    try {
      static_cast<void>(renderer->Update());
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(renderer, nullptr);
  EXPECT_TRUE(watch.expired());
  // Still the single 150: the first handler removed itself on that resize, so the one to 140 added
  // nothing.
  EXPECT_EQ(seen, std::vector<std::int32_t>{150}) << "a removed handler was called again";
}

// A camera node with the centered camera: its position is the middle of the
// view, so a node that follows the player keeps the player centered.
TEST_F(SpriteDrawTest, ACameraNodeWithTheCenteredCameraCentersItsPosition) {
  auto root = node::NewNode();
  auto player = node::NewSprite2D(quadrants);
  player->Position = {500, -300};
  // Puts the middle of the texture on the player's position, so the quadrants meet at the window's
  // middle and cover pixels 56 to 71.
  player->Origin = core::Vector2{8, 8};
  auto eye = node::NewCamera2D(renderer, rendering::NewCenteredCamera());
  // As a child of the player, the camera node moves with it and needs no position of its own.
  player->AddChild(eye);
  root->AddChild(player);
  ASSERT_TRUE(Ok(eye->Enable()));
  // The second point is far from the first, negative and fractional, so a camera that stayed
  // behind would leave the sprite outside the window.
  for (const core::Vector2 at : {core::Vector2{500, -300}, core::Vector2{-1234.5, 77}}) {
    player->Position = at;
    // Move, update, draw, in that order: the camera node has to take up the player's new position
    // before the sprite is drawn through it.
    ASSERT_TRUE(Ok(root->Update()));
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    // The quadrant texture's center at the window's center (64, 64).
    ExpectProbes({{60, 60, kRed},
                  {67, 60, kGreen},
                  {60, 67, kBlue},
                  {67, 67, kWhite},
                  {55, 55, kBlack},
                  {72, 72, kBlack}},
                 "player at " + at.String(), 1);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

// A renderer that has only the original calls says what it lacks.
class OldRenderer final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput&) override {
    // Counts the plain calls, so the test can tell a draw that arrived here from one that was
    // turned away earlier.
    ++plainDraws;
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D>) override { return core::NoError(); }
  core::Error Update() override { return core::NoError(); }
  int plainDraws = 0;
};

TEST(OldRendererTest, ARendererWithoutTheNewCallsAnswersWithAClearError) {
  // No window or fixture is needed: the calls this class does not override are answered by
  // Renderer2D itself.
  OldRenderer old;
  EXPECT_EQ(old.DrawTexture2DEx({}).Message(),
            "This renderer cannot draw regions, flips, scales, tints or blend modes");
  EXPECT_EQ(old.SetClearColor({}).Message(), "This renderer cannot set a clear color");
  EXPECT_EQ(old.SetVSync(true).Message(), "This renderer cannot set vsync");
  // Arbitrary values that must survive, since a renderer that cannot report its size must not
  // write to the outputs.
  std::int32_t w = 7;
  std::int32_t h = 9;
  EXPECT_EQ(old.GetOutputSize(w, h).Message(), "This renderer cannot report its output size");
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);

  // A sprite with a field set brings the error back through its draw; one
  // without draws through the old call as ever.
  class Square final : public rendering::Texture2D {
   public:
    void Destroy() override {}
    core::Vector2 GetCenter() override { return {4, 4}; }
    core::Rect2D GetRect() override { return {0, 0, 8, 8}; }
  };
  auto sprite = node::NewSprite2D(std::make_shared<Square>());
  EXPECT_TRUE(Ok(sprite->Draw(old)));
  EXPECT_EQ(old.plainDraws, 1);
  // The plain call has no way to express a flip, so this one field is enough to choose the full
  // draw.
  sprite->FlipV = true;
  EXPECT_EQ(sprite->Draw(old).Message(),
            "This renderer cannot draw regions, flips, scales, tints or blend modes");
  // The count has not moved: the sprite reports the error and does not fall back to an unflipped
  // plain draw.
  EXPECT_EQ(old.plainDraws, 1);
}

}  // namespace
