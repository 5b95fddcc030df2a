// A window, a scene and a sprite that you steer with the arrow keys.
#include <chrono>
#include <thread>

#include <sapling/sapling.hpp>

using namespace sapling;

int main() {
  auto renderer = sdl::NewSdlRenderer2D({"Hello Sapling", 800, 600, false});
  if (!renderer) return 1;  // the reason has been logged
  auto input = sdl::NewSdlInputHandler();
  auto root = node::NewNode();

  auto player = node::NewSprite2D(sdl::NewSdlTexture2D(renderer, "player.bmp"));
  player->OnUpdate([p = player.get(), input]() -> core::Error {
    if (input->IsKeyDown(sdl::SCANCODE_RIGHT)) p->Position.X += 4;
    if (input->IsKeyDown(sdl::SCANCODE_LEFT)) p->Position.X -= 4;
    p->Rotation += 1;  // degrees per frame
    return core::NoError();
  });
  root->AddChild(player);

  for (;;) {  // one frame; closing the window ends the game
    if (auto err = root->Update()) core::Fatal("Update: " + err.Message());
    if (auto err = input->Update()) core::Fatal("Input: " + err.Message());
    if (renderer->Update()) return 0;
    if (auto err = root->Draw(*renderer)) core::Fatal("Draw: " + err.Message());
    if (auto err = renderer->Draw()) core::Fatal("Present: " + err.Message());
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}
