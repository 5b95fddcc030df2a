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
    if (const FrameResult frame = RunFrame(*root, *renderer, *input)) {
      if (frame.Step == FrameStep::RendererUpdate) return 0;  // the window was closed
      core::Fatal(frame.Message());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
}
