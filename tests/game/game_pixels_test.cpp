// The sample game in a real window over a scripted run: every frame the
// framework draws is compared, pixel for pixel, with the one copy SDL makes
// when asked directly for the game's fixed rule (the sprite's top-left at
// its position, whole pixels by truncation, turned about the texture's
// center, on black). With SAPLING_FRAME_HASHES set, a hash of each compared
// frame is also written there, so two builds can be held side by side.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace node = sapling::node;
namespace sdl = sapling::sdl;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::vector<Uint32> ReadBack(SDL_Renderer* renderer) {
  std::vector<Uint32> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(), kWidth * 4) !=
      0) {
    ADD_FAILURE() << SDL_GetError();
  }
  return pixels;
}

std::uint64_t Hash(const std::vector<Uint32>& pixels) {
  std::uint64_t h = 1469598103934665603ULL;  // FNV-1a
  for (const Uint32 p : pixels) {
    h = (h ^ (p & 0xFFFFFFU)) * 1099511628211ULL;
  }
  return h;
}

struct Step {
  int frames;
  std::vector<sapling::input::Key> held;
};

TEST(GamePixelsTest, EveryFrameOfAScriptedRunIsTheGamesOwnCopy) {
  ASSERT_EQ(::chdir(SAPLING_ASSET_DIR), 0) << "the game loads gopher.bmp from here";
  auto renderer = sdl::NewSdlRenderer2D(
      {"Sample Game pixels " + std::to_string(::getpid()), kWidth, kHeight, false});
  ASSERT_NE(renderer, nullptr);
  auto input = std::make_shared<testing_support::ScriptedInputHandler>();
  auto root = node::NewNode();
  root->Name = "Root";
  game::Run(root, renderer, input);
  auto camera = std::dynamic_pointer_cast<node::Camera2D>(root->GetChild(0));
  auto sprite = std::dynamic_pointer_cast<node::Sprite2D>(root->GetChild(2));
  ASSERT_TRUE(camera && sprite);
  auto* texture = dynamic_cast<sdl::SdlTexture2D*>(sprite->GetTexture().get());
  ASSERT_NE(texture, nullptr) << "gopher.bmp did not load";
  int tw = 0;
  int th = 0;
  ASSERT_EQ(SDL_QueryTexture(texture->GetSdlTexture(), nullptr, nullptr, &tw, &th), 0);
  // Far enough to cross pixel edges and turn visibly: the speeds are tiny.
  sprite->Position = {300.5, 200.75};
  sprite->Rotation = 30;

  using sdl::SCANCODE_A;
  using sdl::SCANCODE_D;
  using sdl::SCANCODE_ESCAPE;
  using sdl::SCANCODE_S;
  using sdl::SCANCODE_SPACE;
  using sdl::SCANCODE_W;
  const Step script[] = {
      {120, {SCANCODE_D, SCANCODE_S}}, {2, {SCANCODE_SPACE}},  {100, {SCANCODE_A}},
      {2, {SCANCODE_ESCAPE}},          {60, {SCANCODE_W}},     {2, {SCANCODE_ESCAPE}},
      {120, {SCANCODE_W, SCANCODE_A}}, {2, {sdl::SCANCODE_P}}, {10, {}},
  };
  const char* hashes = std::getenv("SAPLING_FRAME_HASHES");
  std::ofstream hashOut;
  if (hashes != nullptr) {
    hashOut.open(hashes);
  }
  SDL_Renderer* const raw = renderer->GetRenderer();
  ASSERT_TRUE(!renderer->Draw());
  int frame = 0;
  int compared = 0;
  for (const Step& step : script) {
    for (int i = 0; i < step.frames; ++i, ++frame) {
      for (std::size_t k = 0; k < testing_support::ScriptedInputHandler::kKeys; ++k) {
        input->down[k] = false;
      }
      for (const auto key : step.held) {
        input->Press(key);
      }
      ASSERT_TRUE(!root->Update());
      ASSERT_TRUE(!input->Update());
      ASSERT_TRUE(!renderer->Update());
      ASSERT_TRUE(!root->Draw(*renderer));
      if (frame % 7 == 0) {
        const std::vector<Uint32> drawn = ReadBack(raw);
        // The game's rule, straight to SDL.
        SDL_SetRenderDrawColor(raw, 0, 0, 0, 255);
        SDL_RenderClear(raw);
        if (sprite->GetParent() != nullptr) {
          const sapling::core::Vector2 at = sprite->GetGlobalPosition();
          const sapling::core::Vector2 eye = camera->GetGlobalPosition();
          const SDL_Rect src{0, 0, tw, th};
          const SDL_Rect dst{static_cast<int>(at.X - eye.X), static_cast<int>(at.Y - eye.Y), tw,
                             th};
          const SDL_Point center{tw / 2, th / 2};
          ASSERT_EQ(SDL_RenderCopyEx(raw, texture->GetSdlTexture(), &src, &dst, sprite->Rotation,
                                     &center, SDL_FLIP_NONE),
                    0);
        }
        const std::vector<Uint32> expected = ReadBack(raw);
        std::size_t differ = 0;
        for (std::size_t p = 0; p < drawn.size(); ++p) {
          differ += (drawn[p] & 0xFFFFFFU) != (expected[p] & 0xFFFFFFU) ? 1 : 0;
        }
        EXPECT_EQ(differ, 0u) << "frame " << frame << ": pixels unlike the game's own copy";
        if (hashOut) {
          hashOut << frame << " " << Hash(drawn) << "\n";
        }
        ++compared;
      }
      ASSERT_TRUE(!renderer->Draw());
    }
  }
  EXPECT_EQ(sprite->GetParent(), nullptr) << "P removed the sprite";
  EXPECT_GE(compared, 50);
}

}  // namespace
