// A window, a scene and a sprite that you steer with the arrow keys.
#include <sapling/sapling.hpp>

using namespace sapling;

int main() {
  auto renderer = sdl::NewSdlRenderer2D({"Hello Sapling", 800, 600, false});
  if (!renderer) return 1;  // the reason has been logged
  auto input = sdl::NewSdlInputHandler();
  auto root = node::NewNode();
  GameLoop loop(*root, *renderer, *input, {.VSync = true});
  const FrameTime& time = loop.Time();  // callbacks read the frame's time here

  auto player = node::NewSprite2D(sdl::NewSdlTexture2D(renderer, "player.bmp"));
  player->OnUpdate([p = player.get(), input, &time]() -> core::Error {
    if (input->IsKeyDown(sdl::SCANCODE_RIGHT)) p->Position.X += 240 * time.Delta;
    if (input->IsKeyDown(sdl::SCANCODE_LEFT)) p->Position.X -= 240 * time.Delta;
    p->Rotation += 60 * time.Delta;  // units and degrees per second
    return core::NoError();
  });
  root->AddChild(player);

  const FrameResult end = loop.Run();  // until the window is closed
  if (end.IsQuit()) return 0;
  core::Log(end.Message());
  return 1;
}
