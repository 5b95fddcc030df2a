// The view the renderer keeps between draws: every change it is made of shows
// in the very next draw, within one frame, read back from a real window.
// Between the two draws the back buffer is cleared with SDL's own calls, so
// nothing of the renderer's runs that could refresh the view by the way.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/scaling.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

constexpr int kSize = 128;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// A camera of a game's own that says nothing of its changes: it is one step
// further right each time it is asked.
class DriftingCamera final : public rendering::Camera2D {
 public:
  rendering::Camera2DModifiers GetModifiers() override {
    ++asked;
    return {1, {-8.0 * static_cast<double>(asked), 0}};
  }
  core::Vector2 GetOffset() override { return {}; }
  double GetZoom() override { return 1; }
  void SetOffset(core::Vector2 /*offset*/) override {}
  void SetZoom(double /*zoom*/) override {}
  int asked = 0;
};

class RendererViewTest : public testing::Test {
 public:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    renderer = sdl::NewSdlRenderer2D(
        {std::string("sapling view ") + info->name() + " " + std::to_string(::getpid()), kSize,
         kSize, false});
    ASSERT_NE(renderer, nullptr);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 255, 0, 0, 255));
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
    SDL_FreeSurface(surface);
    ASSERT_NE(texture, nullptr);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    red = std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), texture);
    sprite = node::NewSprite2D(red);
    ASSERT_TRUE(Ok(renderer->Draw()));
  }

  // Black, by SDL alone.
  void ClearBySdl() {
    SDL_SetRenderDrawColor(renderer->GetRenderer(), 0, 0, 0, 255);
    SDL_RenderClear(renderer->GetRenderer());
  }

  // The red pixels of the back buffer, as their bounding box.
  std::string RedBox() {
    std::vector<Uint32> pixels(static_cast<std::size_t>(kSize) * kSize);
    if (SDL_RenderReadPixels(renderer->GetRenderer(), nullptr, SDL_PIXELFORMAT_RGB888,
                             pixels.data(), kSize * 4) != 0) {
      return std::string("unreadable: ") + SDL_GetError();
    }
    int left = kSize;
    int top = kSize;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (pixels[(static_cast<std::size_t>(y) * kSize) + static_cast<std::size_t>(x)] ==
            0xFF0000) {
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x);
          bottom = std::max(bottom, y);
        }
      }
    }
    if (right < 0) {
      return "none";
    }
    std::ostringstream out;
    out << left << "," << top << " " << right - left + 1 << "x" << bottom - top + 1;
    return out.str();
  }

  // Draws the sprite and returns where it landed; the buffer is cleared after.
  std::string DrawnAt() {
    if (const core::Error err = sprite->Draw(*renderer)) {
      return "error: " + err.Message();
    }
    std::string box = RedBox();
    ClearBySdl();
    return box;
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlTexture2D> red;
  std::shared_ptr<node::Sprite2D> sprite;
};

struct ChangeCase {
  const char* name;
  // Sets the scene up before the first draw.
  std::function<void(RendererViewTest&, std::shared_ptr<rendering::Camera2D>&)> setUp;
  // The change made between the two draws.
  std::function<void(RendererViewTest&, std::shared_ptr<rendering::Camera2D>&)> change;
  const char* before;
  const char* after;
};

class RendererViewChangeTest : public RendererViewTest,
                               public testing::WithParamInterface<ChangeCase> {};

void UseStandard(RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
  camera = rendering::NewStandardCamera();
  static_cast<void>(t.renderer->SetCamera(camera));
}

const ChangeCase kChanges[] = {
    {"CameraOffsetSetByHand", UseStandard,
     [](RendererViewTest&, std::shared_ptr<rendering::Camera2D>& camera) {
       camera->SetOffset({-20, -30});
     },
     "10,10 16x16", "30,40 16x16"},
    {"CameraZoomSetByHand", UseStandard,
     [](RendererViewTest&, std::shared_ptr<rendering::Camera2D>& camera) { camera->SetZoom(2); },
     "10,10 16x16", "20,20 32x32"},
    {"CameraNodeUpdate",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
     },
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       auto cam = node::NewCamera2D(t.renderer, camera);
       cam->Position = {5, -5};
       cam->Zoom = 2;
       ASSERT_TRUE(Ok(cam->Update()));
     },
     "10,10 16x16", "10,30 32x32"},
    {"EnableAnotherCamera", UseStandard,
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& /*camera*/) {
       auto other = rendering::NewStandardCamera();
       other->SetOffset({-50, 0});
       ASSERT_TRUE(Ok(node::NewCamera2D(t.renderer, other)->Enable()));
     },
     "10,10 16x16", "60,10 16x16"},
    {"CameraTakesAnothersValues",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
       camera->SetOffset({-4, -4});  // one change, as the other camera below has had
     },
     [](RendererViewTest&, std::shared_ptr<rendering::Camera2D>& camera) {
       rendering::StandardCamera2D other;
       other.SetOffset({-40, -4});
       static_cast<rendering::StandardCamera2D&>(*camera) = other;
     },
     "14,14 16x16", "50,14 16x16"},
    {"CameraDropped",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
       camera->SetOffset({-40, 0});
     },
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& /*camera*/) {
       ASSERT_TRUE(Ok(t.renderer->SetCamera(nullptr)));
     },
     "50,10 16x16", "10,10 16x16"},
    {"ScreenSpaceOn",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
       camera->SetOffset({-40, 0});
     },
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& /*camera*/) {
       ASSERT_TRUE(Ok(t.renderer->SetScreenSpace(true)));
     },
     "50,10 16x16", "10,10 16x16"},
    {"ScreenSpaceOffWithTheCameraChangedMeanwhile",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
       ASSERT_TRUE(Ok(t.renderer->SetScreenSpace(true)));
     },
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       camera->SetOffset({-40, 0});
       ASSERT_TRUE(Ok(t.renderer->SetScreenSpace(false)));
     },
     "10,10 16x16", "50,10 16x16"},
    {"LogicalSizeOn", UseStandard,
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& /*camera*/) {
       ASSERT_TRUE(Ok(t.renderer->SetLogicalSize(64, 64)));
     },
     "10,10 16x16", "20,20 32x32"},
    {"LogicalSizeOff",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
       ASSERT_TRUE(Ok(t.renderer->SetLogicalSize(64, 64)));
     },
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& /*camera*/) {
       ASSERT_TRUE(Ok(t.renderer->SetLogicalSize(0, 0)));
     },
     "20,20 32x32", "10,10 16x16"},
    {"ScaleModeChanged",
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& camera) {
       UseStandard(t, camera);
       ASSERT_TRUE(Ok(t.renderer->SetLogicalSize(64, 32, rendering::ScaleMode::Fit)));
     },
     [](RendererViewTest& t, std::shared_ptr<rendering::Camera2D>& /*camera*/) {
       t.renderer->SetScaleMode(rendering::ScaleMode::Stretch);
     },
     // Fit: 2x, the screen 32 pixels down; stretched: 2x across, 4x down.
     "20,52 32x32", "20,40 32x64"},
};

TEST_P(RendererViewChangeTest, ShowsInTheNextDrawOfTheSameFrame) {
  const ChangeCase& c = GetParam();
  sprite->Position = {10, 10};
  std::shared_ptr<rendering::Camera2D> camera;
  c.setUp(*this, camera);
  ASSERT_FALSE(HasFatalFailure());
  // Twice: the second draw is the one a kept view serves.
  EXPECT_EQ(DrawnAt(), c.before);
  EXPECT_EQ(DrawnAt(), c.before);
  c.change(*this, camera);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(DrawnAt(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Changes, RendererViewChangeTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// A camera that does not report its changes is asked on every draw.
TEST_F(RendererViewTest, ACameraOfTheGamesOwnIsAskedOnEveryDraw) {
  auto camera = std::make_shared<DriftingCamera>();
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  sprite->Position = {10, 10};
  EXPECT_EQ(DrawnAt(), "18,10 16x16");
  EXPECT_EQ(DrawnAt(), "26,10 16x16");
  EXPECT_EQ(DrawnAt(), "34,10 16x16");
  EXPECT_EQ(camera->asked, 3);
}

// A resize reaches the view through the pump, with no present in between: a
// centered camera keeps its point in the middle of the new size at once.
TEST_F(RendererViewTest, AResizeShowsAfterThePumpWithinTheFrame) {
  auto camera = rendering::NewCenteredCamera();
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  sprite->Position = {0, 0};
  EXPECT_EQ(DrawnAt(), "64,64 16x16");
  SDL_SetWindowSize(renderer->GetWindow(), 96, 80);
  std::int32_t w = 0;
  std::int32_t h = 0;
  for (int i = 0; i < 200 && (w != 96 || h != 80); ++i) {
    SDL_Delay(5);
    static_cast<void>(renderer->Update());
    ASSERT_TRUE(Ok(renderer->GetOutputSize(w, h)));
  }
  ASSERT_EQ(w, 96);
  ASSERT_EQ(h, 80);
  EXPECT_EQ(DrawnAt(), "48,40 16x16");
}

// The size is read once, when the texture is made, and answered from memory
// after; an odd size keeps its whole-pixel center.
TEST_F(RendererViewTest, ATexturesSizeIsItsOwnFromTheStart) {
  SDL_Texture* raw = SDL_CreateTexture(renderer->GetRenderer(), SDL_PIXELFORMAT_RGBA32,
                                       SDL_TEXTUREACCESS_STATIC, 33, 17);
  ASSERT_NE(raw, nullptr);
  sdl::SdlTexture2D texture(renderer->GetContext(), raw);
  const core::Rect2D rect = texture.GetRect();
  EXPECT_EQ(rect.X, 0);
  EXPECT_EQ(rect.Y, 0);
  EXPECT_EQ(rect.W, 33);
  EXPECT_EQ(rect.H, 17);
  const core::Vector2 center = texture.GetCenter();
  EXPECT_EQ(center.X, 16);
  EXPECT_EQ(center.Y, 8);
  texture.Destroy();
  EXPECT_EQ(texture.GetRect().W, 0) << "a destroyed texture reports zeros, kept size or not";
}

}  // namespace
