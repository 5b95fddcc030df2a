// The logical screen, its scaling modes, full screen and the mouse, in a real
// window: what the X server shows is read back pixel by pixel, and the
// pointer is moved by real X events (xdotool).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/scaling.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/patience.hpp"

// Last: these bring in Xlib, whose macros would clash with names above.
#include <SDL2/SDL_syswm.h>
#include <X11/Xutil.h>

namespace {

namespace core = sapling::core;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;
using rendering::ScaleMode;

constexpr int kLogicalW = 320;
constexpr int kLogicalH = 180;
// A wait ends as soon as its frame is up; under valgrind on two busy cores
// a 1000x700 frame can take seconds.

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  bool operator==(const Rgb&) const = default;
};

std::string Show(Rgb c) {
  std::ostringstream out;
  out << "(" << c.r << "," << c.g << "," << c.b << ")";
  return out.str();
}

void PrintTo(const Rgb& c, std::ostream* os) { *os << Show(c); }

// The scene's texel (u, v) in a color that names it; blue is never below
// 128, so no texel is the bars' black or the clear color.
Rgb SceneTexel(int u, int v) { return {u & 0xFF, v, 128 + 64 * (u >> 8)}; }

std::optional<std::pair<int, int>> DecodeTexel(Rgb c) {
  if (c.b != 128 && c.b != 192) {
    return std::nullopt;
  }
  return std::make_pair(c.r + (c.b == 192 ? 256 : 0), c.g);
}

constexpr Rgb kBar{0, 0, 0};
constexpr Rgb kClear{40, 40, 40};
constexpr Rgb kHud{255, 0, 255};

const char* ModeName(ScaleMode mode) {
  switch (mode) {
    case ScaleMode::Integer:
      return "integer";
    case ScaleMode::Fit:
      return "fit";
    case ScaleMode::Stretch:
      return "stretch";
  }
  return "?";
}

// Where the 320x180 screen must land, worked out by hand for each case.
struct Expected {
  int windowW, windowH;
  ScaleMode mode;
  double scaleX, scaleY;
  rendering::PixelRect area;
};

const Expected kCases[] = {
    {1280, 720, ScaleMode::Integer, 4, 4, {0, 0, 1280, 720}},
    {1280, 720, ScaleMode::Fit, 4, 4, {0, 0, 1280, 720}},
    {1280, 720, ScaleMode::Stretch, 4, 4, {0, 0, 1280, 720}},
    // 3.125 across, 3.89 down: three whole times, or 3.125 with bars above
    // and below (562.5 rows, truncated), or each axis its own.
    {1000, 700, ScaleMode::Integer, 3, 3, {20, 80, 960, 540}},
    {1000, 700, ScaleMode::Fit, 3.125, 3.125, {0, 69, 1000, 562}},
    {1000, 700, ScaleMode::Stretch, 3.125, 700.0 / 180, {0, 0, 1000, 700}},
    // Narrow and tall: once, or 1.04 with bars above and below.
    {333, 500, ScaleMode::Integer, 1, 1, {6, 160, 320, 180}},
    {333, 500, ScaleMode::Fit, 333.0 / 320, 333.0 / 320, {0, 156, 333, 187}},
    {333, 500, ScaleMode::Stretch, 333.0 / 320, 500.0 / 180, {0, 0, 333, 500}},
};

std::string CaseName(const Expected& c) {
  return std::to_string(c.windowW) + "x" + std::to_string(c.windowH) + " " + ModeName(c.mode);
}

// X protocol errors (a grab of a window that is not viewable) fail the test
// instead of ending the process.
int g_xErrors = 0;
int CountXError(Display* /*display*/, XErrorEvent* /*event*/) {
  ++g_xErrors;
  return 0;
}

class ResolutionTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    renderer = sdl::NewSdlRenderer2D(
        {std::string("sapling resolution ") + info->name() + " " + std::to_string(::getpid()), 1280,
         720, false});
    ASSERT_NE(renderer, nullptr);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(renderer->GetWindow(), &wm), SDL_TRUE) << SDL_GetError();
    ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
    xwindow = wm.info.x11.window;
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(CountXError);
    // On screen whole, so every pixel of it can be read back.
    SDL_SetWindowPosition(renderer->GetWindow(), 0, 0);
    ASSERT_TRUE(Ok(renderer->SetCamera(rendering::NewStandardCamera())));
    ASSERT_TRUE(Ok(renderer->SetClearColor({40, 40, 40, 255})));
    scene = SceneTexture();
    ASSERT_NE(scene, nullptr);
  }

  void TearDown() override {
    if (display != nullptr) {
      XCloseDisplay(display);
    }
  }

  std::shared_ptr<sdl::SdlTexture2D> SceneTexture() {
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kLogicalW, kLogicalH, 32, SDL_PIXELFORMAT_RGB888);
    if (surface == nullptr) {
      ADD_FAILURE() << SDL_GetError();
      return nullptr;
    }
    for (int v = 0; v < kLogicalH; ++v) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                            static_cast<std::ptrdiff_t>(v) * surface->pitch);
      for (int u = 0; u < kLogicalW; ++u) {
        const Rgb c = SceneTexel(u, v);
        row[u] = SDL_MapRGB(surface->format, static_cast<Uint8>(c.r), static_cast<Uint8>(c.g),
                            static_cast<Uint8>(c.b));
      }
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
    SDL_FreeSurface(surface);
    if (texture == nullptr) {
      ADD_FAILURE() << SDL_GetError();
      return nullptr;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    return std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), texture);
  }

  // Pumps as the frame loop does until `done`, for a few seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    while (true) {
      if (const core::Error err = renderer->Update()) {
        ADD_FAILURE() << "pump: " << err.Message();
        return false;
      }
      if (done()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  [[nodiscard]] std::pair<int, int> OutputSize() {
    std::int32_t w = 0;
    std::int32_t h = 0;
    EXPECT_TRUE(Ok(renderer->GetOutputSize(w, h)));
    return {w, h};
  }
  [[nodiscard]] std::pair<int, int> WindowSize() {
    std::int32_t w = 0;
    std::int32_t h = 0;
    EXPECT_TRUE(Ok(renderer->GetWindowSize(w, h)));
    return {w, h};
  }

  void Resize(int w, int h) {
    SDL_SetWindowSize(renderer->GetWindow(), w, h);
    ASSERT_TRUE(PumpUntil([&] { return OutputSize() == std::make_pair(w, h); }))
        << "the window never became " << w << "x" << h;
  }

  // One frame of the scene at world (0, 0) and `extra`, presented.
  void Frame(const std::function<void()>& extra = {}) {
    ASSERT_TRUE(
        Ok(renderer->DrawTexture2D({scene.get(), {0, 0, kLogicalW, kLogicalH}, {0, 0}, 0})));
    if (extra) {
      extra();
    }
    ASSERT_TRUE(Ok(renderer->Draw()));
  }

  // What the X server shows in the window, w x h from its corner.
  std::vector<Rgb> Grab(int w, int h) {
    XSync(display, False);
    const int errorsBefore = g_xErrors;
    XImage* shot = XGetImage(display, xwindow, 0, 0, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), AllPlanes, ZPixmap);
    XSync(display, False);
    if (shot == nullptr || g_xErrors != errorsBefore) {
      ADD_FAILURE() << "XGetImage failed";
      return {};
    }
    std::vector<Rgb> image(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned long px = XGetPixel(shot, x, y);
        image[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
              static_cast<std::size_t>(x)] = {static_cast<int>((px & shot->red_mask) >> 16),
                                              static_cast<int>((px & shot->green_mask) >> 8),
                                              static_cast<int>(px & shot->blue_mask)};
      }
    }
    XDestroyImage(shot);
    return image;
  }

  // Frames until the X server shows one whose corner pixel is `probe`'s,
  // then that frame.
  std::vector<Rgb> Shown(int w, int h, const std::function<bool(const std::vector<Rgb>&)>& ready,
                         const std::function<void()>& extra = {}) {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    std::vector<Rgb> image;
    while (std::chrono::steady_clock::now() < deadline) {
      Frame(extra);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      image = Grab(w, h);
      if (HasFailure() || (!image.empty() && ready(image))) {
        break;
      }
    }
    return image;
  }

  bool Xdotool(const std::string& args) const {
    return std::system(sapling_test::Bounded("xdotool " + args).c_str()) == 0;
  }

  // Puts the pointer on window point (x, y) by way of a point beside it, so
  // a pointer already there still makes a motion event.
  bool MovePointer(int x, int y) const {
    const std::string id = std::to_string(xwindow);
    const int beside = x > 0 ? x - 1 : x + 1;
    return Xdotool("mousemove --window " + id + " " + std::to_string(beside) + " " +
                   std::to_string(y) + " mousemove --window " + id + " " + std::to_string(x) + " " +
                   std::to_string(y));
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlTexture2D> scene;
  Display* display = nullptr;
  Window xwindow = 0;
};

// Every pixel: inside the area the scene's texel that the case's scale puts
// there (give or take one for the driver's sampling), outside it the bars.
void ExpectScene(const std::vector<Rgb>& image, const Expected& c) {
  int wrong = 0;
  for (int y = 0; y < c.windowH; ++y) {
    for (int x = 0; x < c.windowW; ++x) {
      const Rgb got = image[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.windowW) +
                            static_cast<std::size_t>(x)];
      const bool inside =
          x >= c.area.X && x < c.area.X + c.area.W && y >= c.area.Y && y < c.area.Y + c.area.H;
      bool ok = got == kBar;
      std::string want = "the bar";
      if (inside) {
        const double u = (x + 0.5 - c.area.X) / c.scaleX;
        const double v = (y + 0.5 - c.area.Y) / c.scaleY;
        const auto texel = DecodeTexel(got);
        ok = texel && std::abs(texel->first - std::floor(u)) <= 1 &&
             std::abs(texel->second - std::floor(v)) <= 1;
        want = "texel near (" + std::to_string(u) + "," + std::to_string(v) + ")";
      }
      if (!ok && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << Show(got) << ", expected "
                      << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels out of place";
}

// The scene at each window size in each mode, the mode changed at run time
// on the same window; the layout the renderer reports is the one drawn.
TEST_F(ResolutionTest, EveryModeFillsItsAreaAndPaintsTheBars) {
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH, ScaleMode::Integer)));
  for (const Expected& c : kCases) {
    SCOPED_TRACE(CaseName(c));
    if (OutputSize() != std::make_pair(c.windowW, c.windowH)) {
      Resize(c.windowW, c.windowH);
    }
    renderer->SetScaleMode(c.mode);
    const rendering::ScaleLayout layout = renderer->GetLayout();
    EXPECT_EQ(layout.Area, c.area);
    EXPECT_DOUBLE_EQ(layout.Scale.X, c.scaleX);
    EXPECT_DOUBLE_EQ(layout.Scale.Y, c.scaleY);
    // The area's far corner shows the scene's last texel once the frame is up.
    const auto last =
        static_cast<std::size_t>(c.area.Y + c.area.H - 1) * static_cast<std::size_t>(c.windowW) +
        static_cast<std::size_t>(c.area.X + c.area.W - 1);
    const std::vector<Rgb> image = Shown(c.windowW, c.windowH, [&](const std::vector<Rgb>& i) {
      const auto texel = DecodeTexel(i[last]);
      return texel && texel->first >= kLogicalW - 2 && texel->second >= kLogicalH - 2 &&
             i[0] == (c.area.X == 0 && c.area.Y == 0 ? SceneTexel(0, 0) : kBar);
    });
    ASSERT_FALSE(image.empty());
    ExpectScene(image, c);
  }
}

// Sprites that stray past the screen's edge are cut off by the bars, and the
// screen space draws in logical pixels: a HUD at (310, 170) sits in the
// screen's bottom-right corner whatever the window.
TEST_F(ResolutionTest, TheBarsCoverStraySpritesAndTheScreenLayerDrawsInLogicalPixels) {
  const auto hud = std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), [&] {
    SDL_Texture* t = SDL_CreateTexture(renderer->GetRenderer(), SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_TARGET, 10, 10);
    SDL_SetRenderTarget(renderer->GetRenderer(), t);
    SDL_SetRenderDrawColor(renderer->GetRenderer(), kHud.r, kHud.g, kHud.b, 255);
    SDL_RenderClear(renderer->GetRenderer());
    SDL_SetRenderTarget(renderer->GetRenderer(), nullptr);
    return t;
  }());
  ASSERT_NE(hud->GetSdlTexture(), nullptr) << SDL_GetError();
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH, ScaleMode::Integer)));
  Resize(1000, 700);
  const auto extra = [&] {
    // A world sprite half off the screen's left edge, then the HUD.
    ASSERT_TRUE(Ok(renderer->DrawTexture2D({hud.get(), {0, 0, 10, 10}, {-5, 50}, 0})));
    // The full draw: 10x10 stretched to 20x10 about its center at (100, 50),
    // turned a quarter: 10 wide and 20 high on the screen.
    rendering::DrawTexture2DExInput ex;
    ex.Texture = hud.get();
    ex.Rect = {0, 0, 10, 10};
    ex.Position = {100, 50};
    ex.Origin = {5, 5};
    ex.Pivot = {5, 5};
    ex.Scale = {2, 1};
    ex.Rotation = 90;
    ASSERT_TRUE(Ok(renderer->DrawTexture2DEx(ex)));
    ASSERT_TRUE(Ok(renderer->SetScreenSpace(true)));
    ASSERT_TRUE(Ok(renderer->DrawTexture2D({hud.get(), {0, 0, 10, 10}, {310, 170}, 0})));
    ASSERT_TRUE(Ok(renderer->SetScreenSpace(false)));
  };
  // Integer: 3x at (20, 80). The HUD covers (950..979, 590..619). Waits for
  // all three draws, not the HUD alone: on a slow run the read can catch a
  // frame still coming in.
  const std::vector<Rgb> image = Shown(
      1000, 700,
      [](const std::vector<Rgb>& i) {
        return i[600 * 1000 + 960] == kHud && i[240 * 1000 + 20] == kHud &&
               i[202 * 1000 + 307] == kHud;
      },
      extra);
  ASSERT_FALSE(image.empty());
  const auto at = [&](int x, int y) { return image[static_cast<std::size_t>(y) * 1000 + x]; };
  EXPECT_EQ(at(950, 590), kHud);
  EXPECT_EQ(at(979, 619), kHud);
  EXPECT_EQ(at(980, 619), kBar) << "the HUD ends at the screen's edge";
  EXPECT_TRUE(DecodeTexel(at(949, 589))) << "the scene just before the HUD";
  // The stray sprite spans x 5..34 in the output: 5..19 is bar, 20..34 shows it.
  EXPECT_EQ(at(19, 80 + 160), kBar);
  EXPECT_EQ(at(10, 80 + 160), kBar);
  EXPECT_EQ(at(20, 80 + 160), kHud);
  EXPECT_EQ(at(34, 80 + 160), kHud);
  // The turned one: x 95..105, y 40..60 on the screen, (305..335, 200..260) here.
  EXPECT_EQ(at(307, 202), kHud);
  EXPECT_EQ(at(332, 257), kHud);
  EXPECT_TRUE(DecodeTexel(at(300, 230))) << "unturned it would reach x 290";
  EXPECT_TRUE(DecodeTexel(at(320, 196)));
  EXPECT_TRUE(DecodeTexel(at(320, 264)));
}

// Turning the logical size off gives back plain window pixels: the scene at
// its own size in the corner, the clear color beyond it, no bars.
TEST_F(ResolutionTest, WithoutALogicalSizeTheWindowIsPlainPixels) {
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH, ScaleMode::Fit)));
  Resize(1000, 700);
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(0, 0)));
  EXPECT_EQ(renderer->GetLayout().Area, (rendering::PixelRect{0, 0, 1000, 700}));
  const std::vector<Rgb> image =
      Shown(1000, 700, [](const std::vector<Rgb>& i) { return i[0] == SceneTexel(0, 0); });
  ASSERT_FALSE(image.empty());
  const auto at = [&](int x, int y) { return image[static_cast<std::size_t>(y) * 1000 + x]; };
  EXPECT_EQ(at(319, 179), SceneTexel(319, 179));
  EXPECT_EQ(at(320, 179), kClear);
  EXPECT_EQ(at(319, 180), kClear);
  EXPECT_EQ(at(999, 699), kClear);
}

TEST_F(ResolutionTest, ABadLogicalSizeIsRefusedAndChangesNothing) {
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH, ScaleMode::Stretch)));
  const std::pair<int, int> bad[] = {{0, 180}, {320, 0}, {-320, 180}, {320, -1}};
  for (const auto& [w, h] : bad) {
    const core::Error err = renderer->SetLogicalSize(w, h, ScaleMode::Integer);
    EXPECT_EQ(err.Message(), "Logical size must be positive, or 0 by 0 to turn it off: " +
                                 std::to_string(w) + " by " + std::to_string(h));
    std::int32_t lw = 0;
    std::int32_t lh = 0;
    renderer->GetLogicalSize(lw, lh);
    EXPECT_EQ(std::make_pair(lw, lh), std::make_pair(kLogicalW, kLogicalH));
    EXPECT_EQ(renderer->GetScaleMode(), ScaleMode::Stretch);
  }
}

// The pointer on each corner pixel of the screen in every case reads as the
// world point the draw put there: the texel shown under it is the world
// position, and a centered, zoomed camera moves it as the draw does. A pixel
// in a bar reads as outside the view.
TEST_F(ResolutionTest, TheMouseReadsTheWorldAtTheFourCornersInEveryMode) {
  const auto mouse = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(xwindow)));
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH, ScaleMode::Integer)));
  const auto centered = rendering::NewCenteredCamera();
  centered->SetZoom(2);
  centered->SetOffset({100, 50});
  for (const Expected& c : kCases) {
    SCOPED_TRACE(CaseName(c));
    if (OutputSize() != std::make_pair(c.windowW, c.windowH)) {
      Resize(c.windowW, c.windowH);
    }
    renderer->SetScaleMode(c.mode);
    const std::pair<int, int> corners[] = {{c.area.X, c.area.Y},
                                           {c.area.X + c.area.W - 1, c.area.Y},
                                           {c.area.X, c.area.Y + c.area.H - 1},
                                           {c.area.X + c.area.W - 1, c.area.Y + c.area.H - 1}};
    const auto last =
        static_cast<std::size_t>(c.area.Y + c.area.H - 1) * static_cast<std::size_t>(c.windowW) +
        static_cast<std::size_t>(c.area.X + c.area.W - 1);
    ASSERT_TRUE(Ok(renderer->SetCamera(rendering::NewStandardCamera())));
    const std::vector<Rgb> image = Shown(c.windowW, c.windowH, [&](const std::vector<Rgb>& i) {
      const auto texel = DecodeTexel(i[last]);
      return texel && texel->first >= kLogicalW - 2 && texel->second >= kLogicalH - 2;
    });
    ASSERT_EQ(image.size(),
              static_cast<std::size_t>(c.windowW) * static_cast<std::size_t>(c.windowH));
    for (const auto& corner : corners) {
      const int x = corner.first;
      const int y = corner.second;
      SCOPED_TRACE("corner (" + std::to_string(x) + "," + std::to_string(y) + ")");
      ASSERT_TRUE(MovePointer(x, y));
      ASSERT_TRUE(PumpUntil(
          [&] { return mouse->GetMousePosition().X == x && mouse->GetMousePosition().Y == y; }));
      EXPECT_TRUE(mouse->IsMouseInView());
      // The screen point from the case's own numbers.
      const double lx = (x - c.area.X) / c.scaleX;
      const double ly = (y - c.area.Y) / c.scaleY;
      EXPECT_GE(lx, 0);
      EXPECT_GE(ly, 0);
      EXPECT_LT(lx, kLogicalW);
      EXPECT_LT(ly, kLogicalH);
      ASSERT_TRUE(Ok(renderer->SetCamera(rendering::NewStandardCamera())));
      const core::Vector2 world = mouse->GetMouseWorldPosition();
      EXPECT_NEAR(world.X, lx, 1e-9);
      EXPECT_NEAR(world.Y, ly, 1e-9);
      const core::Vector2 screen = mouse->GetMouseScreenPosition();
      EXPECT_NEAR(screen.X, lx, 1e-9);
      EXPECT_NEAR(screen.Y, ly, 1e-9);
      // What was drawn under the pointer is the texel at that world point.
      const auto texel =
          DecodeTexel(image[static_cast<std::size_t>(y) * static_cast<std::size_t>(c.windowW) +
                            static_cast<std::size_t>(x)]);
      ASSERT_TRUE(texel);
      EXPECT_LE(std::abs(texel->first - std::floor(world.X)), 1);
      EXPECT_LE(std::abs(texel->second - std::floor(world.Y)), 1);
      // Centered on (100, 50) at zoom 2: the screen's center is the offset.
      ASSERT_TRUE(Ok(renderer->SetCamera(centered)));
      const core::Vector2 far = mouse->GetMouseWorldPosition();
      EXPECT_NEAR(far.X, 100 + (lx - kLogicalW / 2.0) / 2, 1e-9);
      EXPECT_NEAR(far.Y, 50 + (ly - kLogicalH / 2.0) / 2, 1e-9);
      EXPECT_NEAR(mouse->GetMouseScreenPosition().X, lx, 1e-9) << "the screen ignores the camera";
    }
    // One pixel past the area's left or top edge, where there is a bar.
    if (c.area.X > 0 || c.area.Y > 0) {
      const int x = c.area.X > 0 ? c.area.X - 1 : c.area.X;
      const int y = c.area.Y > 0 ? c.area.Y - 1 : c.area.Y;
      ASSERT_TRUE(MovePointer(x, y));
      ASSERT_TRUE(PumpUntil(
          [&] { return mouse->GetMousePosition().X == x && mouse->GetMousePosition().Y == y; }));
      EXPECT_FALSE(mouse->IsMouseInView()) << "a bar is outside the view";
      ASSERT_TRUE(Ok(renderer->SetCamera(rendering::NewStandardCamera())));
      const core::Vector2 world = mouse->GetMouseWorldPosition();
      EXPECT_TRUE(world.X < 0 || world.Y < 0)
          << "on a bar the world point lies beyond the screen: " << world.X << "," << world.Y;
    }
  }
}

// Full screen and back: the window ends exactly where and as large as it
// was, and the size, the pixel size, the layout and the resize handler agree
// at every step.
TEST_F(ResolutionTest, FullScreenRoundTripPutsTheWindowBackExactly) {
  ASSERT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH, ScaleMode::Fit)));
  std::vector<std::pair<int, int>> told;
  static_cast<void>(
      renderer->AddResizeHandler([&](std::int32_t w, std::int32_t h) { told.emplace_back(w, h); }));
  Resize(1000, 700);
  SDL_SetWindowPosition(renderer->GetWindow(), 123, 77);
  ASSERT_TRUE(PumpUntil([&] {
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(renderer->GetWindow(), &x, &y);
    return x == 123 && y == 77;
  }));
  told.clear();

  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  ASSERT_TRUE(Ok(renderer->SetFullscreen(true)));
  EXPECT_TRUE(renderer->IsFullscreen());
  ASSERT_TRUE(PumpUntil([&] { return OutputSize() == std::make_pair(desktop.w, desktop.h); }))
      << "full screen never reached the desktop's size: " << OutputSize().first << "x"
      << OutputSize().second;
  EXPECT_EQ(WindowSize(), OutputSize());
  ASSERT_TRUE(PumpUntil([&] { return !told.empty() && told.back() == OutputSize(); }))
      << "no resize notification for full screen";
  EXPECT_EQ(
      renderer->GetLayout().Area,
      rendering::LayoutLogical(kLogicalW, kLogicalH, desktop.w, desktop.h, ScaleMode::Fit).Area);
  EXPECT_TRUE(Ok(renderer->SetFullscreen(true))) << "asking again does nothing";
  EXPECT_TRUE(renderer->IsFullscreen());

  ASSERT_TRUE(Ok(renderer->ToggleFullscreen()));
  EXPECT_FALSE(renderer->IsFullscreen());
  ASSERT_TRUE(PumpUntil([&] {
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(renderer->GetWindow(), &x, &y);
    return OutputSize() == std::make_pair(1000, 700) && x == 123 && y == 77;
  })) << "back to "
      << OutputSize().first << "x" << OutputSize().second;
  // Settled: a late configure from the server must not move it again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(PumpUntil([] { return true; }));
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(renderer->GetWindow(), &x, &y);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(123, 77));
  EXPECT_EQ(WindowSize(), std::make_pair(1000, 700));
  EXPECT_EQ(OutputSize(), std::make_pair(1000, 700));
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), std::make_pair(1000, 700));
  EXPECT_EQ(renderer->GetLayout().Area, (rendering::PixelRect{0, 69, 1000, 562}));
  // And what it shows is the windowed layout again.
  const Expected fit = kCases[4];
  const std::vector<Rgb> image = Shown(1000, 700, [](const std::vector<Rgb>& i) {
    return i[0] == kBar && DecodeTexel(i[std::size_t{69} * 1000]).has_value();
  });
  ASSERT_FALSE(image.empty());
  ExpectScene(image, fit);
}

// A window opened full screen has no windowed place of its own yet: leaving
// full screen gives it the size it was asked for.
TEST_F(ResolutionTest, AWindowOpenedFullScreenLeavesItAtItsAskedSize) {
  renderer->Destroy();
  renderer = sdl::NewSdlRenderer2D(
      {"sapling resolution full screen " + std::to_string(::getpid()), 800, 600, true});
  ASSERT_NE(renderer, nullptr);
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  ASSERT_TRUE(renderer->IsFullscreen());
  ASSERT_TRUE(PumpUntil([&] { return OutputSize() == std::make_pair(desktop.w, desktop.h); }));
  ASSERT_TRUE(Ok(renderer->SetFullscreen(false)));
  ASSERT_TRUE(PumpUntil([&] { return OutputSize() == std::make_pair(800, 600); }))
      << "left at " << OutputSize().first << "x" << OutputSize().second;
  EXPECT_EQ(WindowSize(), std::make_pair(800, 600));
  EXPECT_FALSE(renderer->IsFullscreen());
}

TEST_F(ResolutionTest, NoWindowMeansErrorsNotCrashes) {
  renderer->Destroy();
  EXPECT_FALSE(Ok(renderer->SetFullscreen(true)));
  EXPECT_FALSE(renderer->IsFullscreen());
  std::int32_t w = -1;
  std::int32_t h = -1;
  EXPECT_FALSE(Ok(renderer->GetWindowSize(w, h)));
  EXPECT_EQ(renderer->GetLayout().Area, (rendering::PixelRect{}));
  EXPECT_TRUE(Ok(renderer->SetLogicalSize(kLogicalW, kLogicalH)));
  EXPECT_FALSE(Ok(renderer->Draw()));
  EXPECT_EQ(renderer->PointToPixel({3, 4}).X, 3);
}

}  // namespace
