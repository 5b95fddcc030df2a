// The SDL renderer against real SDL in a real window: where a texture lands is
// read back from the pixels (the renderer's back buffer, and the X window for
// the presented frame), not from a record of the calls made.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/live_heap.hpp"
#include "support/patience.hpp"
#include "support/recording_renderer.hpp"
#include "support/texel_texture.hpp"

// Last: these bring in Xlib, whose macros (None, Bool, Status...) would
// clash with names in the headers above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// Polls `done` until it holds or the patience runs out.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string UniqueTitle(const std::string& what) {
  return "sapling renderer test " + what + " " + std::to_string(::getpid());
}

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// Every texel's color spells its coordinates, so any pixel read back names
// the texel that landed on it. Black is no texel at all. Red counts columns
// in blocks of 64 and blue names the block, so textures up to 256 wide and
// 34 tall are spelled out.
constexpr int kTextureW = 64;
constexpr int kTextureH = 32;
constexpr int kMaxTextureW = 256;
constexpr int kMaxTextureH = 34;
Rgb TexelColor(int u, int v) {
  return {static_cast<std::uint8_t>(60 + 3 * (u % 64)), static_cast<std::uint8_t>(20 + 7 * v),
          static_cast<std::uint8_t>(200 - 50 * (u / 64))};
}

struct Texel {
  int u;
  int v;
  bool operator==(const Texel&) const = default;
};

// nullopt for black; {-1, -1} for a color no texel has.
std::optional<Texel> DecodeTexel(Rgb c) {
  if (c == Rgb{}) {
    return std::nullopt;
  }
  if (c.b < 50 || c.b > 200 || c.b % 50 != 0 || c.r < 60 || (c.r - 60) % 3 != 0 || c.g < 20 ||
      (c.g - 20) % 7 != 0) {
    return Texel{-1, -1};
  }
  return Texel{(200 - c.b) / 50 * 64 + (c.r - 60) / 3, (c.g - 20) / 7};
}

using Image = std::vector<Rgb>;  // kWidth x kHeight, row by row

// Where a draw should put the texture, in window pixels: the destination
// rectangle, the rotation center relative to it, the angle (degrees,
// clockwise on screen), the source rectangle's corner and the scale.
struct Placement {
  int x, y, w, h;
  double pivotX, pivotY;
  double angle;
  int srcX, srcY;
  double zoom;
};

// The texel a pixel center should show, found by undoing the rotation.
std::optional<Texel> ExpectedTexel(const Placement& p, int sx, int sy) {
  const double rad = p.angle * std::acos(-1.0) / 180.0;
  const double dx = sx + 0.5 - (p.x + p.pivotX);
  const double dy = sy + 0.5 - (p.y + p.pivotY);
  const double qx = std::cos(rad) * dx + std::sin(rad) * dy + p.pivotX;
  const double qy = -std::sin(rad) * dx + std::cos(rad) * dy + p.pivotY;
  if (qx < 0 || qy < 0 || qx >= p.w || qy >= p.h) {
    return std::nullopt;
  }
  return Texel{p.srcX + static_cast<int>(std::floor(qx / p.zoom)),
               p.srcY + static_cast<int>(std::floor(qy / p.zoom))};
}

std::string Show(const std::optional<Texel>& t) {
  return t ? "(" + std::to_string(t->u) + "," + std::to_string(t->v) + ")" : "black";
}

// Every pixel of the window against the placement: texels exactly where
// expected, black everywhere else.
void ExpectPlacement(const Image& image, const Placement& p) {
  int wrong = 0;
  for (int sy = 0; sy < kHeight; ++sy) {
    for (int sx = 0; sx < kWidth; ++sx) {
      const auto want = ExpectedTexel(p, sx, sy);
      const auto got =
          DecodeTexel(image[static_cast<std::size_t>(sy) * kWidth + static_cast<std::size_t>(sx)]);
      if (want != got && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << sx << "," << sy << "): want " << Show(want) << ", got "
                      << Show(got);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels out of place";
}

struct Box {
  int left, top, right, bottom;  // right and bottom exclusive
  bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.left << "," << b.right << ")x[" << b.top << "," << b.bottom << ")";
}

std::optional<Box> NonBlackBox(const Image& image) {
  std::optional<Box> box;
  for (int sy = 0; sy < kHeight; ++sy) {
    for (int sx = 0; sx < kWidth; ++sx) {
      if (image[static_cast<std::size_t>(sy) * kWidth + static_cast<std::size_t>(sx)] == Rgb{}) {
        continue;
      }
      if (!box) {
        box = Box{sx, sy, sx + 1, sy + 1};
      }
      box->left = std::min(box->left, sx);
      box->top = std::min(box->top, sy);
      box->right = std::max(box->right, sx + 1);
      box->bottom = std::max(box->bottom, sy + 1);
    }
  }
  return box;
}

class SdlRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    renderer = sdl::NewSdlRenderer2D({UniqueTitle(info->name()), kWidth, kHeight, false});
    ASSERT_NE(renderer, nullptr);
    int w = 0;
    int h = 0;
    ASSERT_EQ(SDL_GetRendererOutputSize(renderer->GetRenderer(), &w, &h), 0) << SDL_GetError();
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);
    // The back buffer starts undefined; ending a frame clears it to black.
    ASSERT_TRUE(Ok(renderer->Draw()));
  }

  // A texture in the coordinate colors (64x32 unless asked), owned by the
  // renderer.
  std::shared_ptr<sdl::SdlTexture2D> CoordinateTexture(int width = kTextureW,
                                                       int height = kTextureH) {
    if (width > kMaxTextureW || height > kMaxTextureH) {
      ADD_FAILURE() << "the coordinate colors stop at " << kMaxTextureW << "x" << kMaxTextureH;
      return nullptr;
    }
    return TextureOf(width, height, TexelColor);
  }

  // A texture whose texel (u, v) has the color color(u, v).
  std::shared_ptr<sdl::SdlTexture2D> TextureOf(int width, int height,
                                               const std::function<Rgb(int, int)>& color) {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
    if (surface == nullptr) {
      ADD_FAILURE() << SDL_GetError();
      return nullptr;
    }
    for (int v = 0; v < height; ++v) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                            static_cast<std::ptrdiff_t>(v) * surface->pitch);
      for (int u = 0; u < width; ++u) {
        const Rgb c = color(u, v);
        row[u] = SDL_MapRGB(surface->format, c.r, c.g, c.b);
      }
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
    SDL_FreeSurface(surface);
    if (texture == nullptr) {
      ADD_FAILURE() << SDL_GetError();
      return nullptr;
    }
    // Scaled texels keep their exact colors only with nearest sampling.
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    return std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), texture);
  }

  // The back buffer as drawn so far; Draw would present and clear it.
  Image ReadBackBuffer() {
    std::vector<Uint32> raw(static_cast<std::size_t>(kWidth * kHeight));
    if (SDL_RenderReadPixels(renderer->GetRenderer(), nullptr, SDL_PIXELFORMAT_RGB888, raw.data(),
                             kWidth * 4) != 0) {
      ADD_FAILURE() << "SDL_RenderReadPixels: " << SDL_GetError();
      return Image(raw.size());
    }
    Image image(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      image[i] = {static_cast<std::uint8_t>(raw[i] >> 16), static_cast<std::uint8_t>(raw[i] >> 8),
                  static_cast<std::uint8_t>(raw[i])};
    }
    return image;
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
};

std::shared_ptr<rendering::Camera2D> Camera(double zoom, core::Vector2 offset) {
  auto camera = rendering::NewStandardCamera();
  camera->SetZoom(zoom);
  camera->SetOffset(offset);
  return camera;
}

// ---------------------------------------------------------------------------
// Where DrawTexture2D puts a texture.

// An unturned draw whose destination is not zoom x source pixels (widened
// to meet a neighbour's edge, or a fractional zoom): black outside the
// destination, and inside it every pixel shows a texel within one of an even
// spread. Which texel repeats or drops out is up to SDL's sampling.
void ExpectResampled(const Image& image, const Placement& p, int sourceCols, int sourceRows) {
  int wrong = 0;
  for (int sy = 0; sy < kHeight; ++sy) {
    for (int sx = 0; sx < kWidth; ++sx) {
      const auto got =
          DecodeTexel(image[static_cast<std::size_t>(sy) * kWidth + static_cast<std::size_t>(sx)]);
      const bool inside = sx >= p.x && sx < p.x + p.w && sy >= p.y && sy < p.y + p.h;
      bool ok = !got.has_value();
      if (inside) {
        const int u = p.srcX + static_cast<int>(std::floor((sx - p.x + 0.5) * sourceCols / p.w));
        const int v = p.srcY + static_cast<int>(std::floor((sy - p.y + 0.5) * sourceRows / p.h));
        ok = got && std::abs(got->u - u) <= 1 && std::abs(got->v - v) <= 1;
      }
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << sx << "," << sy << "): got " << Show(got)
                      << (inside ? " inside" : " outside") << " the destination";
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels out of place";
}

struct DrawCase {
  const char* name;
  std::optional<rendering::Camera2DModifiers> camera;
  core::Rect2D rect;
  core::Vector2 position;
  Placement expected;      // the exact destination; its rotation center in pivotX/Y
  bool resampled = false;  // not zoom x source pixels: sampled by SDL
};

// Left and top are T((p - offset) x zoom), the size T(W x zoom) by
// T(H x zoom), widened only to reach the next tile's edge: the destination
// rectangles are exact, read back from every pixel of the window.
TEST_F(SdlRendererTest, TextureLandsWhereTheCameraFormulaPutsIt) {
  const DrawCase cases[] = {
      {"no camera", std::nullopt, {0, 0, 64, 32}, {10.9, 3.7}, {10, 3, 64, 32, 32, 16, 0, 0, 0, 1}},
      // The two documented draw sizes: -3.7 -> -3 and 28.3 -> 28 would leave 31
      // rows, but nothing meets this edge, so the size stays 32.
      {"documented draw, no camera",
       std::nullopt,
       {0, 0, 64, 32},
       {10.9, -3.7},
       {10, -3, 64, 32, 32, 16, 0, 0, 0, 1}},
      // (10.9 - 5) * 2 = 11.8 -> 11; (-3.7 - 5) * 2 = -17.4 -> -17; 64 x 2 rows.
      {"documented draw, zoom 2, offset (5, 5)",
       rendering::Camera2DModifiers{2, {5, 5}},
       {0, 0, 64, 32},
       {10.9, -3.7},
       {11, -17, 128, 64, 64, 32, 0, 0, 0, 2}},
      {"negative offset moves right and down",
       rendering::Camera2DModifiers{1, {-20, -30}},
       {0, 0, 64, 32},
       {0, 0},
       {20, 30, 64, 32, 32, 16, 0, 0, 0, 1}},
      {"zoom 3 scales size and position",
       rendering::Camera2DModifiers{3, {0, 0}},
       {0, 0, 64, 32},
       {10, 10},
       {30, 30, 192, 96, 96, 48, 0, 0, 0, 3}},
      // Only the source rectangle is copied.
      {"part of the texture",
       std::nullopt,
       {16, 8, 32, 16},
       {100.5, 50.25},
       {100, 50, 32, 16, 16, 8, 0, 16, 8, 1}},
      // 64 x 1.3 = 83.2 -> 83, but the tile to the right starts at
      // T((0.7 + 64) x 1.3) = T(84.11) = 84: widened to 84 (and 41 to 42).
      {"zoom 1.3, widened to the next tile's edge",
       rendering::Camera2DModifiers{1.3, {0, 0}},
       {0, 0, 64, 32},
       {0.7, 0.7},
       {0, 0, 84, 42, 41, 20, 0, 0, 0, 1.3},
       true},
      // Across the top-left corner the edges are T(-0.91) = 0 and
      // T(82.29) = 82, 82 - 0 = 81 short of 83: the size stays 83 by 41.
      {"zoom 1.3, across the window's corner",
       rendering::Camera2DModifiers{1.3, {0, 0}},
       {0, 0, 64, 32},
       {-0.7, -0.7},
       {0, 0, 83, 41, 41, 20, 0, 0, 0, 1.3},
       true},
  };
  auto texture = CoordinateTexture();
  ASSERT_NE(texture, nullptr);
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        Ok(renderer->SetCamera(c.camera ? Camera(c.camera->Zoom, c.camera->Offset) : nullptr)));
    ASSERT_TRUE(Ok(renderer->DrawTexture2D({texture.get(), c.rect, c.position, 0})));
    const Image image = ReadBackBuffer();
    if (c.resampled) {
      ExpectResampled(image, c.expected, static_cast<int>(c.rect.W), static_cast<int>(c.rect.H));
    } else {
      ExpectPlacement(image, c.expected);
    }
    // The window clips the destination, and nothing else does.
    const Box clipped{std::max(c.expected.x, 0), std::max(c.expected.y, 0),
                      std::min(c.expected.x + c.expected.w, kWidth),
                      std::min(c.expected.y + c.expected.h, kHeight)};
    EXPECT_EQ(NonBlackBox(image), clipped);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

TEST_F(SdlRendererTest, QuarterTurnTurnsAboutTheTextureCenter) {
  struct RotationCase {
    const char* name;
    std::optional<rendering::Camera2DModifiers> camera;
    core::Vector2 position;
    Placement expected;
    Box box;  // the turned 64x32 (or 128x64) texture stands upright about the center
  };
  const RotationCase cases[] = {
      // Center (100 + 32, 100 + 16): 32 wide and 64 tall about it.
      {"no camera",
       std::nullopt,
       {100, 100},
       {100, 100, 64, 32, 32, 16, 90, 0, 0, 1},
       {116, 84, 148, 148}},
      // The center scales with the zoom: (110 + 64, 110 + 32).
      {"zoom 2, offset (5, 5)",
       rendering::Camera2DModifiers{2, {5, 5}},
       {60, 60},
       {110, 110, 128, 64, 64, 32, 90, 0, 0, 2},
       {142, 78, 206, 206}},
      // The documented draws, turned: about (10 + 32, -3 + 16), a full 64
      // rows tall, and about (11 + 64, -17 + 32), 128 tall; both clipped by
      // the window's top edge.
      {"documented draw, no camera",
       std::nullopt,
       {10.9, -3.7},
       {10, -3, 64, 32, 32, 16, 90, 0, 0, 1},
       {26, 0, 58, 45}},
      {"documented draw, zoom 2, offset (5, 5)",
       rendering::Camera2DModifiers{2, {5, 5}},
       {10.9, -3.7},
       {11, -17, 128, 64, 64, 32, 90, 0, 0, 2},
       {43, 0, 107, 79}},
  };
  auto texture = CoordinateTexture();
  ASSERT_NE(texture, nullptr);
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        Ok(renderer->SetCamera(c.camera ? Camera(c.camera->Zoom, c.camera->Offset) : nullptr)));
    ASSERT_TRUE(Ok(renderer->DrawTexture2D({texture.get(), {0, 0, 64, 32}, c.position, 90})));
    const Image image = ReadBackBuffer();
    EXPECT_EQ(NonBlackBox(image), c.box);
    ExpectPlacement(image, c.expected);
    // Clockwise: the texture's top-left texel ends up at the top-right corner
    // (where the window shows it).
    if (c.box.top > 0) {
      const auto corner =
          DecodeTexel(image[static_cast<std::size_t>(c.box.top * kWidth + c.box.right - 1)]);
      EXPECT_EQ(corner, (Texel{0, 0}));
    }
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

// A sub-rectangle turns about its own center, in whole source pixels like the
// whole texture (whose center is its own rectangle's): a 33-pixel-wide
// texture turns about x = 16.
TEST_F(SdlRendererTest, DrawnRectangleTurnsAboutItsOwnCenter) {
  struct PivotCase {
    const char* name;
    std::optional<rendering::Camera2DModifiers> camera;
    int textureW, textureH;
    core::Rect2D rect;
    core::Vector2 position;
    Placement expected;
    Box box;
  };
  const PivotCase cases[] = {
      // About (200, 200): the square stays where it was drawn. Turned about the
      // whole texture's center (100, 10) it would land at [280,300)x[100,120).
      {"top-left 20x20 of a 200x20 texture",
       std::nullopt,
       200,
       20,
       {0, 0, 20, 20},
       {190, 190},
       {190, 190, 20, 20, 10, 10, 90, 0, 0, 1},
       {190, 190, 210, 210}},
      // (100 - 10) * 2 = 180; a 60x24 rectangle turned about (180 + 30, 180 + 12).
      {"a strip from the middle, zoom 2",
       rendering::Camera2DModifiers{2, {10, 10}},
       200,
       20,
       {40, 4, 30, 12},
       {100, 100},
       {180, 180, 60, 24, 30, 12, 90, 40, 4, 2},
       {198, 162, 222, 222}},
      // 15x9 halves to (7, 4): about (127, 64).
      {"odd-sized sub-rectangle halves downwards",
       std::nullopt,
       64,
       32,
       {3, 2, 15, 9},
       {120, 60},
       {120, 60, 15, 9, 7, 4, 90, 3, 2, 1},
       {122, 57, 131, 72}},
      // 33x21 halves to (16, 10): about (66, 60).
      {"whole odd-sized texture",
       std::nullopt,
       33,
       21,
       {0, 0, 33, 21},
       {50, 50},
       {50, 50, 33, 21, 16, 10, 90, 0, 0, 1},
       {55, 44, 76, 77}},
      // Halved before the zoom: about (100 + 32, 100 + 20), not 33.
      {"whole odd-sized texture, zoom 2",
       rendering::Camera2DModifiers{2, {0, 0}},
       33,
       21,
       {0, 0, 33, 21},
       {50, 50},
       {100, 100, 66, 42, 32, 20, 90, 0, 0, 2},
       {110, 88, 152, 154}},
  };
  for (const PivotCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto texture = CoordinateTexture(c.textureW, c.textureH);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(
        Ok(renderer->SetCamera(c.camera ? Camera(c.camera->Zoom, c.camera->Offset) : nullptr)));
    ASSERT_TRUE(Ok(renderer->DrawTexture2D({texture.get(), c.rect, c.position, 90})));
    const Image image = ReadBackBuffer();
    EXPECT_EQ(NonBlackBox(image), c.box);
    ExpectPlacement(image, c.expected);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

// Tiles laid edge to edge in the world cover the window without a gap at
// any zoom, with fractional camera offsets and tile positions.
TEST_F(SdlRendererTest, TilesThatMeetInTheWorldMeetOnScreen) {
  auto texture = CoordinateTexture();
  ASSERT_NE(texture, nullptr);
  const core::Vector2 offsets[] = {{0.4, 0.3}, {-13.35, 7.6}, {21.85, -0.45}};
  const core::Vector2 origin{-0.3, 0.7};  // where the tile grid is anchored
  int blackColumns = 0;
  int blackRows = 0;
  for (const core::Vector2& offset : offsets) {
    for (int tenths = 5; tenths <= 30; ++tenths) {
      const double zoom = tenths / 10.0;
      SCOPED_TRACE("zoom " + std::to_string(zoom) + ", offset (" + std::to_string(offset.X) + ", " +
                   std::to_string(offset.Y) + ")");
      ASSERT_TRUE(Ok(renderer->SetCamera(Camera(zoom, offset))));
      // From a tile left of and above the window to one past its far edges;
      // each tile starts where the previous one ends, as a game lays them.
      const auto first = [](double from, double anchor, double size) {
        return anchor + (std::floor((from - anchor) / size) - 1) * size;
      };
      const double endX = offset.X + kWidth / zoom + kTextureW;
      const double endY = offset.Y + kHeight / zoom + kTextureH;
      for (double y = first(offset.Y, origin.Y, kTextureH); y < endY; y += kTextureH) {
        for (double x = first(offset.X, origin.X, kTextureW); x < endX; x += kTextureW) {
          ASSERT_TRUE(Ok(renderer->DrawTexture2D({texture.get(), {0, 0, 64, 32}, {x, y}, 0})));
        }
      }
      // Tiles in one screen column share their left and right edges, so a
      // gap between two columns of tiles is black from top to bottom (and a
      // gap between rows of tiles black from left to right).
      const Image image = ReadBackBuffer();
      std::vector<int> blackInColumn(kWidth, 0);
      std::vector<int> blackInRow(kHeight, 0);
      int blackPixels = 0;
      for (int sy = 0; sy < kHeight; ++sy) {
        for (int sx = 0; sx < kWidth; ++sx) {
          if (image[static_cast<std::size_t>(sy) * kWidth + static_cast<std::size_t>(sx)] ==
              Rgb{}) {
            ++blackInColumn[static_cast<std::size_t>(sx)];
            ++blackInRow[static_cast<std::size_t>(sy)];
            ++blackPixels;
          }
        }
      }
      std::string where;
      for (int sx = 0; sx < kWidth; ++sx) {
        if (blackInColumn[static_cast<std::size_t>(sx)] == kHeight) {
          ++blackColumns;
          where += " x=" + std::to_string(sx);
        }
      }
      for (int sy = 0; sy < kHeight; ++sy) {
        if (blackInRow[static_cast<std::size_t>(sy)] == kWidth) {
          ++blackRows;
          where += " y=" + std::to_string(sy);
        }
      }
      EXPECT_EQ(blackPixels, 0) << "black lines at" << where;
      ASSERT_TRUE(Ok(renderer->Draw()));
    }
  }
  EXPECT_EQ(blackColumns, 0);
  EXPECT_EQ(blackRows, 0);
  RecordProperty("black_columns", blackColumns);
  RecordProperty("black_rows", blackRows);
}

// At zoom 1 a whole texture lands pixel for pixel where a copy to
// (T(x), T(y), w, h) turning about (w / 2, h / 2) puts it, also where its top
// or left edge crosses the window's at a fractional position: the sample
// game's frames among them, the sprite walked off the top-left corner too.
TEST_F(SdlRendererTest, AtZoomOneWholeTexturesLandAsAPlainCopyPutsThem) {
  struct SameCase {
    std::string name;
    int w, h;
    core::Vector2 offset;
    core::Vector2 position;
    double rotation;
  };
  std::vector<SameCase> cases;
  // The sample's sprite: 160x160 at the origin, turned 0.01 degrees more by
  // every update pass before its draw.
  for (int frame = 1; frame <= 5; ++frame) {
    cases.push_back(
        {"sample frame " + std::to_string(frame), 160, 160, {0, 0}, {0, 0}, 0.01 * frame});
  }
  cases.push_back({"sample, walked right and down", 160, 160, {0, 0}, {37.98, 12.02}, 3.5});
  // One frame of W (or A) moves the sprite 0.02 past the window's edge.
  cases.push_back({"sample, one frame of W", 160, 160, {0, 0}, {0, -0.02}, 0.01});
  cases.push_back({"sample, one frame of A", 160, 160, {0, 0}, {-0.02, 0}, 0.01});
  cases.push_back({"sample, unturned, a frame of W and A", 160, 160, {0, 0}, {-0.02, -0.02}, 0});
  cases.push_back({"sample, walked up and left", 160, 160, {0, 0}, {-37.98, -12.02}, 3.5});
  cases.push_back({"across the top edge", 64, 32, {0, 0}, {10.9, -3.7}, 0});
  cases.push_back({"camera offset past the left edge", 64, 32, {5.5, 0.25}, {0.75, 0}, 30});
  cases.push_back({"fractional position", 64, 32, {0, 0}, {10.9, 3.7}, 0});
  cases.push_back({"odd size, turned", 33, 21, {0, 0}, {5.5, 6.5}, 45});
  cases.push_back({"camera offset", 64, 32, {-20.5, 5.25}, {0.75, 7.5}, 90});
  const auto pattern = [](int u, int v) {
    return Rgb{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v),
               static_cast<std::uint8_t>((u * 7 + v * 13) | 1)};
  };
  for (const SameCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto texture = TextureOf(c.w, c.h, pattern);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(Ok(renderer->SetCamera(Camera(1, c.offset))));
    ASSERT_TRUE(
        Ok(renderer->DrawTexture2D({texture.get(),
                                    {0, 0, static_cast<double>(c.w), static_cast<double>(c.h)},
                                    c.position,
                                    c.rotation})));
    const Image drawn = ReadBackBuffer();
    ASSERT_TRUE(Ok(renderer->Draw()));

    const SDL_Rect src{0, 0, c.w, c.h};
    const SDL_Rect dst{rendering::ToPixel(c.position.X - c.offset.X),
                       rendering::ToPixel(c.position.Y - c.offset.Y), c.w, c.h};
    const SDL_Point pivot{c.w / 2, c.h / 2};
    ASSERT_EQ(SDL_RenderCopyEx(renderer->GetRenderer(), texture->GetSdlTexture(), &src, &dst,
                               c.rotation, &pivot, SDL_FLIP_NONE),
              0)
        << SDL_GetError();
    const Image plain = ReadBackBuffer();
    ASSERT_TRUE(Ok(renderer->Draw()));

    ASSERT_TRUE(NonBlackBox(drawn).has_value());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      differing += drawn[i] == plain[i] ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u) << "pixels that differ from the plain copy";
  }
}

// A camera node drives the renderer's camera: a sprite at (x, y) shows at
// ((x - px) * z, (y - py) * z), the camera's position being the window's
// top-left corner.
TEST_F(SdlRendererTest, SpriteDrawsThroughAnEnabledCameraNode) {
  struct CameraNodeCase {
    const char* name;
    core::Vector2 cameraPosition;
    double zoom;
    core::Vector2 parentPosition;  // the sprite hangs under a positioned parent
    core::Vector2 spritePosition;
    Placement expected;
  };
  const CameraNodeCase cases[] = {
      {"camera at the origin", {0, 0}, 1, {0, 0}, {25, 35}, {25, 35, 64, 32, 32, 16, 0, 0, 0, 1}},
      {"camera at (30, 20), zoom 2",
       {30, 20},
       2,
       {0, 0},
       {50, 40},
       {40, 40, 128, 64, 64, 32, 0, 0, 0, 2}},
      {"global position of a child",
       {-40, -10},
       1,
       {20, 30},
       {10, 5},
       {70, 45, 64, 32, 32, 16, 0, 0, 0, 1}},
      {"camera at (100, 100), zoom 3",
       {100, 100},
       3,
       {0, 0},
       {120, 110},
       {60, 30, 192, 96, 96, 48, 0, 0, 0, 3}},
  };
  auto texture = CoordinateTexture();
  ASSERT_NE(texture, nullptr);
  for (const CameraNodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = node::NewNode();
    auto cameraNode = node::NewCamera2D(renderer, rendering::NewStandardCamera());
    cameraNode->Position = c.cameraPosition;
    cameraNode->Zoom = c.zoom;
    auto parent = node::NewNode2D();
    parent->Position = c.parentPosition;
    auto sprite = node::NewSprite2D(texture);
    sprite->Position = c.spritePosition;
    parent->AddChild(sprite);
    root->AddChild(cameraNode);
    root->AddChild(parent);
    ASSERT_TRUE(Ok(cameraNode->Enable()));
    ASSERT_EQ(renderer->GetCurrentCamera(), cameraNode->GetCamera());

    ASSERT_TRUE(Ok(root->Update()));
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    ExpectPlacement(ReadBackBuffer(), c.expected);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

TEST_F(SdlRendererTest, TexturesNotMadeByTheBackendAreRefusedAndNothingIsDrawn) {
  testing_support::FakeTexture fake(64, 32);
  struct RefusalCase {
    const char* name;
    rendering::Texture2D* texture;
  };
  const RefusalCase cases[] = {{"another kind of texture", &fake}, {"no texture", nullptr}};
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Error err = renderer->DrawTexture2D({c.texture, {0, 0, 64, 32}, {10, 10}, 0});
    EXPECT_EQ(err.Message(), "Texture is not an SdlTexture2D!");
    EXPECT_EQ(NonBlackBox(ReadBackBuffer()), std::nullopt);
  }
  EXPECT_EQ(fake.centerCalls, 0) << "a refused texture is not queried";
}

// ---------------------------------------------------------------------------
// Ending a frame: what was drawn is shown, and the next frame starts black.

class XWindowGrabber {
 public:
  explicit XWindowGrabber(SDL_Window* window) : display(XOpenDisplay(nullptr)) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      xwindow = info.info.x11.window;
    }
  }
  ~XWindowGrabber() {
    if (display != nullptr) {
      XCloseDisplay(display);
    }
  }
  XWindowGrabber(const XWindowGrabber&) = delete;
  XWindowGrabber& operator=(const XWindowGrabber&) = delete;

  [[nodiscard]] bool Ready() const { return display != nullptr && xwindow != 0; }

  // What the X server shows in the window right now.
  std::optional<Image> Grab() {
    XImage* shot = XGetImage(display, xwindow, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (shot == nullptr) {
      return std::nullopt;
    }
    Image image(static_cast<std::size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned long px = XGetPixel(shot, x, y);
        image[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = {
            static_cast<std::uint8_t>((px & shot->red_mask) >> 16),
            static_cast<std::uint8_t>((px & shot->green_mask) >> 8),
            static_cast<std::uint8_t>(px & shot->blue_mask)};
      }
    }
    XDestroyImage(shot);
    return image;
  }

 private:
  Display* display;
  Window xwindow = 0;
};

// ---------------------------------------------------------------------------
// Draw order and screen layers, read back from the window.

Rgb PixelAt(const Image& image, int x, int y) {
  return image[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
}

struct StackCase {
  const char* name;
  int firstZ;   // the red sprite, first in tree order
  int secondZ;  // the green one, second, drawn over the same square
  Rgb seen;
};

TEST_F(SdlRendererTest, ZIndexDecidesWhichOverlappingSpriteIsSeen) {
  const StackCase cases[] = {
      {"tree order: the later one", 0, 0, {0, 255, 0}},
      {"higher z first in tree", 1, 0, {255, 0, 0}},
      {"equal z keeps tree order", 4, 4, {0, 255, 0}},
      {"negative z goes under", 0, -2, {255, 0, 0}},
  };
  auto red = TextureOf(16, 16, [](int, int) { return Rgb{255, 0, 0}; });
  auto green = TextureOf(16, 16, [](int, int) { return Rgb{0, 255, 0}; });
  for (const StackCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = node::NewNode();
    auto first = node::NewSprite2D(red);
    auto second = node::NewSprite2D(green);
    first->Position = {40, 40};
    second->Position = {40, 40};
    first->ZIndex = c.firstZ;
    second->ZIndex = c.secondZ;
    root->AddChild(first);
    root->AddChild(second);
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    const Image image = ReadBackBuffer();
    EXPECT_EQ(PixelAt(image, 48, 48), c.seen);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
}

TEST_F(SdlRendererTest, AScreenLayerDrawsInWindowPixelsAboveAZoomedOffsetWorld) {
  auto blue = TextureOf(8, 8, [](int, int) { return Rgb{0, 0, 255}; });
  auto white = TextureOf(8, 8, [](int, int) { return Rgb{255, 255, 255}; });
  ASSERT_TRUE(Ok(renderer->SetCamera(Camera(2, {50, 30}))));
  auto root = node::NewNode();
  auto hud = node::NewScreenLayer();
  auto badge = node::NewSprite2D(white);
  badge->Position = {100, 100};
  hud->AddChild(badge);
  auto world = node::NewSprite2D(blue);
  world->Position = {60, 40};  // the window's (20, 20), 16 pixels wide at zoom 2
  auto under = node::NewSprite2D(blue);
  under->Position = {100, 80};  // the window's (100, 100): the badge's square
  under->ZIndex = 1000;         // high in the world is still under the layer
  root->AddChild(hud);          // first in tree order, drawn last
  root->AddChild(world);
  root->AddChild(under);
  ASSERT_TRUE(Ok(root->Draw(*renderer)));
  const Image image = ReadBackBuffer();
  EXPECT_EQ(NonBlackBox([&] {
              Image only(image.size());
              for (std::size_t i = 0; i < image.size(); ++i) {
                only[i] = image[i] == Rgb{255, 255, 255} ? image[i] : Rgb{};
              }
              return only;
            }()),
            (Box{100, 100, 108, 108}))
      << "the badge: unmoved and unzoomed by the camera";
  EXPECT_EQ(PixelAt(image, 20, 20), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 35, 35), (Rgb{0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 36, 36), Rgb{});
  EXPECT_EQ(PixelAt(image, 110, 110), (Rgb{0, 0, 255})) << "the world sprite around the badge";
  // The camera holds again for whatever is drawn after the pass.
  auto after = node::NewSprite2D(blue);
  after->Position = {50, 30};
  ASSERT_TRUE(Ok(after->Draw(*renderer)));
  EXPECT_EQ(PixelAt(ReadBackBuffer(), 15, 15), (Rgb{0, 0, 255}));
}

TEST_F(SdlRendererTest, DrawShowsTheFrameAndClearsTheNextOneToBlack) {
  auto texture = CoordinateTexture();
  ASSERT_NE(texture, nullptr);
  XWindowGrabber screen(renderer->GetWindow());
  ASSERT_TRUE(screen.Ready());
  const Placement placed{40, 30, 64, 32, 32, 16, 0, 0, 0, 1};
  auto showing = [&](const std::function<bool(const Image&)>& wanted) {
    std::optional<Image> last;
    const bool seen = WaitFor([&] {
      last = screen.Grab();
      return last && wanted(*last);
    });
    return seen ? last : std::nullopt;
  };

  ASSERT_TRUE(Ok(renderer->DrawTexture2D({texture.get(), {0, 0, 64, 32}, {40, 30}, 0})));
  ASSERT_TRUE(Ok(renderer->Draw()));
  const auto shown = showing([](const Image& img) { return NonBlackBox(img).has_value(); });
  ASSERT_TRUE(shown) << "the window never showed the frame";
  ExpectPlacement(*shown, placed);
  EXPECT_EQ(NonBlackBox(ReadBackBuffer()), std::nullopt) << "the next frame starts black";

  // A frame with nothing drawn shows nothing.
  ASSERT_TRUE(Ok(renderer->Draw()));
  EXPECT_TRUE(showing([](const Image& img) { return !NonBlackBox(img).has_value(); }))
      << "the window still shows the old frame";
}

// ---------------------------------------------------------------------------
// The event pump.

class SdlEventPumpTest : public SdlRendererTest {
 protected:
  void SetUp() override {
    SdlRendererTest::SetUp();
    // Start from an empty queue: opening the window queued events of its own.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  static bool Push(SDL_Event event) { return SDL_PushEvent(&event) == 1; }
};

constexpr Sint32 kMarker = 4242;

SDL_Event UserEvent() {
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  event.user.code = kMarker;
  return event;
}

TEST_F(SdlEventPumpTest, EmptyQueueReturnsNoErrorAtOnce) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Ok(renderer->Update()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(SdlEventPumpTest, QuitStopsThePumpAndLeavesLaterEventsQueued) {
  std::vector<SDL_Event> seen;
  renderer->SetInputHandler([&seen](const SDL_Event& event) { seen.push_back(event); });
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.state = SDL_PRESSED;
  key.key.keysym.scancode = SDL_SCANCODE_F7;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_TRUE(Push(key));
  ASSERT_TRUE(Push(quit));
  ASSERT_TRUE(Push(UserEvent()));

  const core::Error quitErr = renderer->Update();
  EXPECT_EQ(quitErr.Message(), "Quit system not yet implemented!");
  EXPECT_TRUE(quitErr.IsQuit()) << "a game tells the quit apart by its kind";
  ASSERT_EQ(seen.size(), 1u) << "only the key event comes before the quit";
  EXPECT_EQ(seen[0].type, static_cast<Uint32>(SDL_KEYDOWN));
  EXPECT_EQ(seen[0].key.keysym.scancode, SDL_SCANCODE_F7);

  // The event behind the quit is next in the queue, untouched.
  SDL_Event next{};
  ASSERT_EQ(SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
  EXPECT_EQ(next.type, static_cast<Uint32>(SDL_USEREVENT));
  EXPECT_EQ(next.user.code, kMarker);

  // The next pump carries on from there.
  seen.clear();
  EXPECT_TRUE(Ok(renderer->Update()));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].type, static_cast<Uint32>(SDL_USEREVENT));
  EXPECT_EQ(seen[0].user.code, kMarker);
}

TEST_F(SdlEventPumpTest, AddedHandlersGetEveryEventAfterTheInputHandlerInOrder) {
  std::vector<std::string> calls;
  renderer->AddEventHandler([&calls](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("first added");
    }
  });
  renderer->SetInputHandler([&calls](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("input handler");
    }
  });
  renderer->AddEventHandler([&calls](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("second added");
    }
  });
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"input handler", "first added", "second added"}));

  // Replacing or clearing the input handler leaves the added ones in place.
  calls.clear();
  renderer->SetInputHandler(nullptr);
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"first added", "second added"}));

  // The quit is still the pump's own: no handler sees it.
  calls.clear();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_TRUE(Push(quit));
  EXPECT_TRUE(renderer->Update().IsQuit());
  EXPECT_TRUE(calls.empty());
}

TEST_F(SdlEventPumpTest, AHandlerMayAddAnotherWhileItRuns) {
  int added = 0;
  int lateCalls = 0;
  // Each event adds a handler: the list grows while it is walked.
  renderer->AddEventHandler([this, &added, &lateCalls](const SDL_Event& e) {
    if (e.type != SDL_USEREVENT) {
      return;
    }
    for (int i = 0; i < 20; ++i) {
      renderer->AddEventHandler([&lateCalls](const SDL_Event&) { ++lateCalls; });
      ++added;
    }
  });
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(added, 20);
  EXPECT_EQ(lateCalls, 20) << "handlers added during an event get that event too";
}

// Watched from outside any handler: a handler whose closure has been freed
// must not be read to find out.
std::weak_ptr<int> gClosureWatch;
std::weak_ptr<sdl::SdlRenderer2D> gRendererWatch;
std::vector<bool> gAliveInCall;

TEST_F(SdlEventPumpTest, AnInputHandlerReplacedWhileItRunsFinishesItsCall) {
  struct Case {
    const char* name;
    bool withAddedHandler;  // the pump then hands events out through the list too
    bool clear;             // SetInputHandler(nullptr) instead of a new handler
  };
  const Case cases[] = {
      {"replaced, nothing added", false, false},
      {"replaced, a handler added", true, false},
      {"cleared, nothing added", false, true},
      {"cleared, a handler added", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh = sdl::NewSdlRenderer2D({UniqueTitle(c.name), 64, 64, false});
    ASSERT_NE(fresh, nullptr);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    int addedCalls = 0;
    if (c.withAddedHandler) {
      fresh->AddEventHandler(
          [&addedCalls](const SDL_Event& e) { addedCalls += e.type == SDL_USEREVENT ? 1 : 0; });
    }
    gAliveInCall.clear();
    int firstCalls = 0;
    int secondCalls = 0;
    auto token = std::make_shared<int>(7);
    gClosureWatch = token;
    sdl::SdlRenderer2D* const r = fresh.get();
    const bool clear = c.clear;
    r->SetInputHandler(
        [r, clear, &firstCalls, &secondCalls, token = std::move(token)](const SDL_Event& e) {
          if (e.type != SDL_USEREVENT) {
            return;
          }
          ++firstCalls;
          if (clear) {
            r->SetInputHandler(nullptr);
          } else {
            r->SetInputHandler([&secondCalls](const SDL_Event& next) {
              secondCalls += next.type == SDL_USEREVENT ? 1 : 0;
            });
          }
          // Its closure (and so this token) must outlive the call.
          gAliveInCall.push_back(!gClosureWatch.expired());
        });
    ASSERT_TRUE(Push(UserEvent()));
    ASSERT_TRUE(Push(UserEvent()));
    ASSERT_TRUE(Ok(fresh->Update()));
    EXPECT_EQ(gAliveInCall, std::vector<bool>{true}) << "the replaced handler ran once, whole";
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, clear ? 0 : 1) << "the replacement takes the next event";
    EXPECT_EQ(addedCalls, c.withAddedHandler ? 2 : 0) << "added handlers get both";
    EXPECT_TRUE(gClosureWatch.expired()) << "the replaced handler is released after its call";
    EXPECT_EQ(static_cast<bool>(fresh->GetInputHandler()), !clear);
  }
}

// The game drops its renderer from a handler (a scene that ends itself): the
// renderer lives until its pump returns, every queued event is handed out,
// and then it goes, window and all.
TEST_F(SdlEventPumpTest, DroppingTheLastOwnerInsideTheRenderersPumpKeepsItUntilThePumpEnds) {
  struct Case {
    const char* name;
    bool fromAddedHandler;
  };
  const Case cases[] = {{"from the input handler", false}, {"from an added handler", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = sdl::NewSdlRenderer2D({UniqueTitle(c.name), 64, 64, false});
    ASSERT_NE(owner, nullptr);
    const Uint32 id = SDL_GetWindowID(owner->GetWindow());
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    gRendererWatch = owner;
    gAliveInCall.clear();
    int laterCalls = 0;
    const auto drop = [&owner](const SDL_Event& e) {
      if (e.type == SDL_USEREVENT && owner) {
        owner.reset();
      }
      if (e.type == SDL_USEREVENT) {
        gAliveInCall.push_back(!gRendererWatch.expired());
      }
    };
    if (c.fromAddedHandler) {
      owner->AddEventHandler(drop);
    } else {
      owner->SetInputHandler(drop);
    }
    owner->AddEventHandler(
        [&laterCalls](const SDL_Event& e) { laterCalls += e.type == SDL_USEREVENT ? 1 : 0; });
    ASSERT_TRUE(Push(UserEvent()));
    ASSERT_TRUE(Push(UserEvent()));
    ASSERT_TRUE(Push(UserEvent()));
    sdl::SdlRenderer2D* const pumping = owner.get();
    EXPECT_TRUE(Ok(pumping->Update()));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(gAliveInCall, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(laterCalls, 3) << "the handlers behind it get every event";
    EXPECT_TRUE(gRendererWatch.expired()) << "released once its pump is over";
    EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "its window is closed";
  }
}

// The same from a draw callback: the sprites drawn after it in the pass draw
// through a live renderer, which goes once the pass returns.
TEST_F(SdlEventPumpTest, DroppingTheLastOwnerInsideADrawPassKeepsItUntilThePassEnds) {
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted draw" : "tree order");
    auto owner = sdl::NewSdlRenderer2D({UniqueTitle("draw drop"), 64, 64, false});
    ASSERT_NE(owner, nullptr);
    const auto texture = TexelTexture(*owner, 4, 4, [](int, int) {
      return std::array<int, 4>{255, 0, 0, 255};
    });
    ASSERT_NE(texture, nullptr);
    gRendererWatch = owner;
    gAliveInCall.clear();
    const auto root = node::NewNode();
    const auto dropper = node::NewNode();
    dropper->OnDraw2D([&owner](rendering::Renderer2D&) {
      owner.reset();
      gAliveInCall.push_back(!gRendererWatch.expired());
      return core::NoError();
    });
    root->AddChild(dropper);
    for (int i = 0; i < 3; ++i) {
      const auto sprite = node::NewSprite2D(texture);
      sprite->Position = {static_cast<double>(8 * i), 8};
      if (sorted) {
        sprite->ZIndex = 1;
      }
      root->AddChild(sprite);
    }
    sdl::SdlRenderer2D& drawing = *owner;
    EXPECT_TRUE(Ok(root->Draw(drawing)));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(gAliveInCall, std::vector<bool>{true});
    EXPECT_TRUE(gRendererWatch.expired()) << "released once the pass is over";
  }
}

TEST_F(SdlEventPumpTest, ARemovedHandlerGetsNoFurtherEventEvenMidWalk) {
  std::vector<std::string> calls;
  sdl::EventHandlerId second = 0;
  sdl::EventHandlerId first = 0;
  auto secondToken = std::make_shared<int>(2);
  std::weak_ptr<int> secondWatch = secondToken;
  first = renderer->AddEventHandler([&](const SDL_Event& e) {
    if (e.type != SDL_USEREVENT) {
      return;
    }
    calls.emplace_back("first");
    // The one behind it, then itself: neither is called again, and the walk
    // goes on to the third, then to one added now.
    renderer->RemoveEventHandler(second);
    renderer->RemoveEventHandler(first);
    renderer->AddEventHandler([&calls](const SDL_Event& late) {
      if (late.type == SDL_USEREVENT) {
        calls.emplace_back("added mid-walk");
      }
    });
  });
  second = renderer->AddEventHandler([&calls, token = std::move(secondToken)](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("second");
    }
  });
  const sdl::EventHandlerId third = renderer->AddEventHandler([&calls](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("third");
    }
  });
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third", "added mid-walk"}));
  EXPECT_TRUE(secondWatch.expired()) << "a removed handler is released at once";

  calls.clear();
  renderer->RemoveEventHandler(third);
  renderer->RemoveEventHandler(third);  // twice, and ids never handed out: ignored
  renderer->RemoveEventHandler(0);
  renderer->RemoveEventHandler(9999);
  EXPECT_EQ(renderer->AddEventHandler(nullptr), 0u);
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"added mid-walk"}));
}

// A handler that pumps again from inside the pump: a handler removed in the
// inner pump is gone from the outer one too, and the outer walk goes on
// through the rest of the list in its order.
TEST_F(SdlEventPumpTest, RemovalsInANestedPumpKeepTheOuterWalkInOrder) {
  std::vector<std::string> calls;
  const auto label = [](const char* name, const SDL_Event& e) {
    return std::string(name) + " " + std::to_string(e.user.code);
  };
  sdl::EventHandlerId first = 0;
  first = renderer->AddEventHandler([&](const SDL_Event& e) {
    if (e.type != SDL_USEREVENT) {
      return;
    }
    calls.push_back(label("first", e));
    if (e.user.code == 1) {
      ASSERT_TRUE(Ok(renderer->Update()));  // hands out event 2 inside event 1
    } else {
      renderer->RemoveEventHandler(first);
    }
  });
  for (const char* name : {"second", "third"}) {
    renderer->AddEventHandler([&calls, &label, name](const SDL_Event& e) {
      if (e.type == SDL_USEREVENT) {
        calls.push_back(label(name, e));
      }
    });
  }
  for (const Sint32 code : {1, 2}) {
    SDL_Event event = UserEvent();
    event.user.code = code;
    ASSERT_TRUE(Push(event));
  }
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "first 2", "second 2", "third 2",
                                             "second 1", "third 1"}));
  calls.clear();
  SDL_Event event = UserEvent();
  event.user.code = 3;
  ASSERT_TRUE(Push(event));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"second 3", "third 3"}));
}

// A handler that throws: the throw reaches the caller of Update, the events
// behind it stay queued, and the next pump hands them out to every handler,
// the ones removed meanwhile left out.
TEST_F(SdlEventPumpTest, AThrowingHandlerLeavesThePumpUsable) {
  std::vector<std::string> calls;
  bool thrown = false;
  sdl::EventHandlerId victim = 0;
  renderer->AddEventHandler([&](const SDL_Event& e) {
    if (e.type != SDL_USEREVENT) {
      return;
    }
    calls.emplace_back("thrower");
    if (!thrown) {
      thrown = true;
      renderer->RemoveEventHandler(victim);
      throw std::runtime_error("from a handler");
    }
  });
  victim = renderer->AddEventHandler([&calls](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("victim");
    }
  });
  renderer->AddEventHandler([&calls](const SDL_Event& e) {
    if (e.type == SDL_USEREVENT) {
      calls.emplace_back("last");
    }
  });
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Push(UserEvent()));
  EXPECT_THROW(static_cast<void>(renderer->Update()), std::runtime_error);
  EXPECT_EQ(calls, std::vector<std::string>{"thrower"});
  calls.clear();
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(calls, (std::vector<std::string>{"thrower", "last"}));
}

// One tracker per scene, say: each dropped one leaves the renderer's
// handlers as they were, its memory returned, and the pump as fast.
TEST_F(SdlEventPumpTest, DroppedEventTrackersLeaveNothingHooked) {
  constexpr int kTrackers = 20000;
  auto kept = sdl::NewSdlEventInputHandler(renderer);
  const std::size_t before = sapling::test::LiveHeapBytes();
  for (int i = 0; i < kTrackers; ++i) {
    auto scene = sdl::NewSdlEventInputHandler(renderer);
    ASSERT_NE(scene, nullptr);
  }
  const std::size_t after = sapling::test::LiveHeapBytes();
  const std::size_t grown = after > before ? after - before : 0;
  RecordProperty("heap_growth_bytes", static_cast<int>(grown));
  // Each one hooked would pin its whole block (over 2 KB): 40 MB here.
  EXPECT_LT(grown, std::size_t{1} << 20) << "bytes still held after dropping the trackers";

  // Dropped mid-pump, from another handler: it gets nothing more, and the
  // ones around it go on.
  std::shared_ptr<sdl::SdlEventInputHandler> dropped;
  renderer->AddEventHandler([&dropped](const SDL_Event&) { dropped.reset(); });
  dropped = sdl::NewSdlEventInputHandler(renderer);
  std::weak_ptr<sdl::SdlEventInputHandler> droppedWatch = dropped;
  auto behind = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(kept->Update()));
  ASSERT_TRUE(Ok(behind->Update()));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.state = SDL_PRESSED;
  key.key.keysym.scancode = SDL_SCANCODE_F7;
  ASSERT_TRUE(Push(key));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_TRUE(droppedWatch.expired());
  EXPECT_TRUE(kept->IsKeyJustPressed(SDL_SCANCODE_F7)) << "the trackers left still get events";
  EXPECT_TRUE(behind->IsKeyJustPressed(SDL_SCANCODE_F7));
}

TEST_F(SdlEventPumpTest, VSyncIsOffUntilAskedForAndCanBeTurnedOffAgain) {
  auto vsync = [this] {
    SDL_RendererInfo info{};
    EXPECT_EQ(SDL_GetRendererInfo(renderer->GetRenderer(), &info), 0) << SDL_GetError();
    return (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
  };
  EXPECT_FALSE(vsync());
  ASSERT_TRUE(Ok(renderer->SetVSync(true)));
  EXPECT_TRUE(vsync());
  ASSERT_TRUE(Ok(renderer->SetVSync(false)));
  EXPECT_FALSE(vsync());
  renderer->Destroy();
  EXPECT_TRUE(renderer->SetVSync(true).IsError()) << "no renderer left to set";
}

// The library's game loop on the real backend: vsync is asked of SDL, and a
// quit event ends Run as the quit, not as a failure.
TEST_F(SdlEventPumpTest, GameLoopWithVSyncEndsOnTheQuit) {
  auto input = sdl::NewSdlInputHandler();
  auto root = sapling::node::NewNode();
  int frames = 0;
  root->OnUpdate([&frames] {
    if (++frames == 3) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return core::NoError();
  });
  sapling::GameLoopOptions options;
  options.VSync = true;
  sapling::GameLoop loop(*root, *renderer, *input, options);
  const sapling::FrameResult end = loop.Run();
  EXPECT_TRUE(end.IsQuit()) << end.Message();
  EXPECT_EQ(end.Message(), "Renderer Update: Quit system not yet implemented!");
  EXPECT_EQ(frames, 3);
  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(renderer->GetRenderer(), &info), 0) << SDL_GetError();
  EXPECT_NE(info.flags & SDL_RENDERER_PRESENTVSYNC, 0u);
}

TEST_F(SdlEventPumpTest, WithoutAHandlerEventsAreDrained) {
  ASSERT_TRUE(Push(UserEvent()));
  ASSERT_TRUE(Push(UserEvent()));
  EXPECT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 0);
}

// Asks for `window` to be closed as a window manager's close button does: a
// WM_DELETE_WINDOW message sent through an X connection of its own.
bool RequestClose(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    return false;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = info.info.x11.window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, info.info.x11.window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent != 0;
}

bool IsCloseOf(const SDL_Event& event, Uint32 windowId) {
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == windowId;
}

// Two windows, each with its renderer. Closing one makes SDL send no quit
// event, only the window's close request, which all pumps share one queue for.
class SdlTwoWindowPumpTest : public SdlEventPumpTest {
 protected:
  void SetUp() override {
    SdlEventPumpTest::SetUp();
    other = sdl::NewSdlRenderer2D({UniqueTitle("other window"), kWidth, kHeight, false});
    ASSERT_NE(other, nullptr);
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }

  // Closes `window` from X and waits until SDL has queued its close request
  // (without taking it), so the next pump is sure to meet it.
  void CloseAndWaitQueued(SDL_Window* window) {
    ASSERT_TRUE(RequestClose(window));
    const Uint32 id = SDL_GetWindowID(window);
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    for (;;) {
      SDL_PumpEvents();
      SDL_Event queued[64];
      const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
      for (int i = 0; i < n; ++i) {
        if (IsCloseOf(queued[i], id)) {
          return;
        }
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the close request never came";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static bool QuitQueued() {
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
  }

  std::shared_ptr<sdl::SdlRenderer2D> other;
};

TEST_F(SdlTwoWindowPumpTest, ClosingAWindowIsItsOwnRenderersQuitAndNoOneElses) {
  std::vector<SDL_Event> seenByOther;
  std::vector<SDL_Event> seenByOwn;
  other->SetInputHandler([&](const SDL_Event& event) { seenByOther.push_back(event); });
  renderer->SetInputHandler([&](const SDL_Event& event) { seenByOwn.push_back(event); });
  const Uint32 id = SDL_GetWindowID(renderer->GetWindow());

  CloseAndWaitQueued(renderer->GetWindow());
  ASSERT_TRUE(Push(UserEvent()));  // behind the close request
  EXPECT_EQ(renderer->Update().Message(), "Quit system not yet implemented!");
  // The close request reaches the handler like any other window event, as
  // it does with one window, where SDL's quit event follows it.
  int closesSeen = 0;
  for (const SDL_Event& event : seenByOwn) {
    closesSeen += IsCloseOf(event, id) ? 1 : 0;
  }
  EXPECT_EQ(closesSeen, 1);
  // What stood behind it is still queued, and the other renderer gets it.
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 1);
  EXPECT_TRUE(Ok(other->Update()));
  ASSERT_FALSE(seenByOther.empty());
  EXPECT_EQ(seenByOther.back().type, static_cast<Uint32>(SDL_USEREVENT));
  for (const SDL_Event& event : seenByOther) {
    EXPECT_FALSE(IsCloseOf(event, id)) << "the close was reported and still handed on";
  }
  // Reported once; the other window never saw a quit.
  EXPECT_TRUE(Ok(renderer->Update()));
  EXPECT_TRUE(Ok(other->Update()));
  EXPECT_FALSE(QuitQueued());
}

TEST_F(SdlTwoWindowPumpTest, ACloseDrainedByAnotherRenderersPumpIsReportedByItsOwnNextPump) {
  std::vector<SDL_Event> seenByOther;
  other->SetInputHandler([&](const SDL_Event& event) { seenByOther.push_back(event); });
  const Uint32 id = SDL_GetWindowID(renderer->GetWindow());

  // Twice over, since a window can be asked to close again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    seenByOther.clear();
    CloseAndWaitQueued(renderer->GetWindow());
    // The other pump drains the queue first: not its window, so no quit for
    // it, and its handler sees the close request like any other event.
    EXPECT_TRUE(Ok(other->Update()));
    int closes = 0;
    for (const SDL_Event& event : seenByOther) {
      closes += IsCloseOf(event, id) ? 1 : 0;
    }
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(Ok(other->Update()));
    // The window's own pump reports it next, once.
    EXPECT_EQ(renderer->Update().Message(), "Quit system not yet implemented!");
    EXPECT_TRUE(Ok(renderer->Update()));
    EXPECT_TRUE(Ok(other->Update()));
  }
  EXPECT_FALSE(QuitQueued());
}

// ---------------------------------------------------------------------------
// Making and releasing the window.

TEST(SdlRendererWindowTest, OpensTheWindowAsAsked) {
  const std::string title = UniqueTitle("window 321x203");
  auto renderer = sdl::NewSdlRenderer2D({title, 321, 203, false});
  ASSERT_NE(renderer, nullptr);
  SDL_Window* window = renderer->GetWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SDL_GetWindowTitle(window), title);
  int w = 0;
  int h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 321);
  EXPECT_EQ(h, 203);
  const Uint32 flags = SDL_GetWindowFlags(window);
  EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u) << "Fullscreen false never goes fullscreen";

  SDL_RendererInfo info{};
  ASSERT_EQ(SDL_GetRendererInfo(renderer->GetRenderer(), &info), 0) << SDL_GetError();
  EXPECT_NE(info.flags & SDL_RENDERER_ACCELERATED, 0u);
  EXPECT_EQ(info.flags & SDL_RENDERER_PRESENTVSYNC, 0u) << "nothing paces the loop";
  EXPECT_EQ(renderer->GetCurrentCamera(), nullptr);
}

TEST(SdlRendererWindowTest, FullscreenAsksForDesktopFullscreen) {
  auto renderer = sdl::NewSdlRenderer2D({UniqueTitle("fullscreen"), 200, 100, true});
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(SDL_GetWindowFlags(renderer->GetWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP,
            static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
}

TEST(SdlRendererWindowTest, DestroyReleasesTheWindowOnceAndIsSafeToRepeat) {
  auto renderer = sdl::NewSdlRenderer2D({UniqueTitle("destroy"), 200, 100, false});
  ASSERT_NE(renderer, nullptr);
  const Uint32 id = SDL_GetWindowID(renderer->GetWindow());
  ASSERT_NE(SDL_GetWindowFromID(id), nullptr);

  testing::internal::CaptureStderr();
  renderer->Destroy();
  renderer->Destroy();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "") << "neither destroy reports a failure";
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "the window is gone";
  EXPECT_EQ(renderer->GetWindow(), nullptr);
  EXPECT_EQ(renderer->GetRenderer(), nullptr);
  // Ending a frame on a released renderer is an error, not a crash.
  EXPECT_TRUE(renderer->Draw().IsError());
}

// Run in a fresh child process: SDL has not been brought up there, and the
// child has no display. Only the X11 driver is allowed, so no other video
// backend can stand in for the missing display.
TEST(NoWindowRendererDeathTest, WithoutADisplayLogsAndReturnsNull) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        auto renderer = sdl::NewSdlRenderer2D({"no display", 200, 100, false});
        std::_Exit(renderer == nullptr ? 0 : 3);
      },
      testing::ExitedWithCode(0),
      "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Failed to create SDL window: [^\n]+");
}

// ---------------------------------------------------------------------------
// T: float to pixel coordinate.

TEST(NoWindowTruncateTest, TruncatesTowardZeroAndSaturates) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double in;
    std::int32_t out;
  };
  const Case cases[] = {
      {10.9, 10},
      {-3.7, -3},
      {-17.4, -17},
      {-0.5, 0},
      {0.5, 0},
      {-0.0, 0},
      {5e-324, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::quiet_NaN(), 0},
      {kInf, kMax},
      {-kInf, kMin},
      {1e300, kMax},
      {-1e300, kMin},
      {2147483646.999, 2147483646},
      {2147483647.0, kMax},
      {2147483647.9, kMax},
      {2147483648.0, kMax},
      {-2147483647.9, -2147483647},
      {-2147483648.0, kMin},
      {-2147483648.5, kMin},
      {-2147483649.0, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rendering::ToPixel(c.in), c.out) << "T(" << c.in << ")";
  }
}

}  // namespace
