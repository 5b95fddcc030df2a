// Animated sprites read back from a real window. An executable of its own:
// the tree tests beside it replace operator new to count allocations, which
// would also hide the sanitizers' new/delete checks from a window's graphics
// stack.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/node/animated_sprite2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// In a real window: the frame drawn is the clip's cell, at the cell's size.

TEST(AnimatedSpritePixelsTest, TheWindowShowsTheCurrentCell) {
  auto renderer = sapling::sdl::NewSdlRenderer2D(
      {"sapling animated sprite test " + std::to_string(::getpid()), 160, 120, false});
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(Ok(renderer->Draw()));
  // A sheet of two 16 x 16 cells: red, then green.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 32, 16, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(surface, nullptr);
  for (int y = 0; y < 16; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                          static_cast<std::ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < 32; ++x) {
      row[x] =
          x < 16 ? SDL_MapRGB(surface->format, 255, 0, 0) : SDL_MapRGB(surface->format, 0, 255, 0);
    }
  }
  SDL_Texture* sdlTexture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  SDL_FreeSurface(surface);
  ASSERT_NE(sdlTexture, nullptr);
  auto texture = std::make_shared<sapling::sdl::SdlTexture2D>(renderer->GetContext(), sdlTexture);

  auto root = node::NewNode();
  auto sprite = node::NewAnimatedSprite2D(texture);
  sprite->Position = {20, 30};
  ASSERT_TRUE(Ok(
      sprite->AddClip("blink", {.Frames = node::GridFrames(texture->GetRect(), 2, 1), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->Play("blink")));
  root->AddChild(sprite);

  const auto pixel = [&](int x, int y) {
    Uint32 value = 0;
    const SDL_Rect at{x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(renderer->GetRenderer(), &at, SDL_PIXELFORMAT_RGB888, &value, 4),
              0);
    return value & 0xFFFFFFU;
  };
  std::vector<Uint32> shown;
  for (int frame = 0; frame < 3; ++frame) {
    core::PublishFrameDelta(0.25);
    ASSERT_TRUE(Ok(root->Update()));
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    shown.push_back(pixel(27, 37));
    EXPECT_EQ(pixel(35, 37), shown.back());
    EXPECT_EQ(pixel(36, 37), 0U) << "a cell is 16 wide, not the sheet's 32";
    EXPECT_EQ(pixel(20, 30), shown.back()) << "its corner at the position";
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
  EXPECT_EQ(shown, (std::vector<Uint32>{0x00FF00U, 0xFF0000U, 0x00FF00U}));

  // The sorted path: in a screen layer with a ZIndex, under a camera that
  // is moved and zoomed, above a world sprite showing the other cell. The
  // layer's sprite stays at its window position and cell size.
  auto camera = rendering::NewStandardCamera();
  camera->SetOffset({500, 500});
  camera->SetZoom(3);
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  auto layer = node::NewScreenLayer();
  auto hud = node::NewAnimatedSprite2D(texture);
  hud->Position = {40, 50};
  hud->ZIndex = 3;
  ASSERT_TRUE(
      Ok(hud->AddClip("blink", {.Frames = node::GridFrames(texture->GetRect(), 2, 1), .Fps = 4})));
  ASSERT_TRUE(Ok(hud->Play("blink")));
  layer->AddChild(hud);
  root->AddChild(layer);
  sprite->ZIndex = 9;                       // the world's own order: still below the layer
  sprite->Position = {500 + 12, 500 + 15};  // the world sprite under the HUD one, zoomed
  shown.clear();
  for (int frame = 0; frame < 2; ++frame) {
    core::PublishFrameDelta(0.25);
    ASSERT_TRUE(Ok(root->Update()));
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    shown.push_back(pixel(47, 57));
    EXPECT_EQ(pixel(55, 65), shown.back()) << "the cell's last pixel";
    EXPECT_NE(pixel(56, 57), shown.back()) << "a cell is 16 wide, unzoomed";
    EXPECT_NE(pixel(38, 57), shown.back()) << "the world sprite's cell shows left of it";
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
  core::ClearFrameDelta();
  // Both sprites advanced each pass: the HUD's from its first cell, the
  // world's on from its own.
  EXPECT_EQ(shown, (std::vector<Uint32>{0x00FF00U, 0xFF0000U}));
}

}  // namespace
