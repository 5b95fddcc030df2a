// Pointer: the mouse. Click anywhere and the sprite glides there; the wheel
// zooms the view about the window's centre; Space hides and shows the
// sprite. It shows the event-counting input handler (no click or tap is lost
// however short), world positions through the camera, and a game loop
// capped at 60 frames a second.
//
// It shows `player.bmp` from its working directory and, when its window is
// closed, logs how many Space presses and releases it saw.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <sapling/sapling.hpp>

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr double kSpeed = 900;  // world units per second towards the target
constexpr double kZoomPerNotch = 1.25;

}  // namespace

int main() {
  const auto renderer = sdl::NewSdlRenderer2D({"Pointer", kWidth, kHeight, false});
  if (!renderer) {
    return 1;  // the reason has been logged
  }
  const auto input = sdl::NewSdlEventInputHandler(renderer);
  const auto root = node::NewNode();
  sapling::GameLoop loop(*root, *renderer, *input, {.TargetFps = 60});
  const sapling::FrameTime& time = loop.Time();

  const auto texture = sdl::NewSdlTexture2D(renderer, "player.bmp");
  if (!texture) {
    return 1;
  }
  const core::Rect2D size = texture->GetRect();
  auto sprite = node::NewSprite2D(texture);
  node::Sprite2D* const self = sprite.get();
  // The sprite's centre starts at the world's origin, in the window's middle.
  sprite->Position = {-size.W / 2, -size.H / 2};
  auto target = std::make_shared<core::Vector2>();

  auto camera = node::NewCamera2D(renderer, rendering::NewStandardCamera());
  node::Camera2D* const view = camera.get();
  camera->Position = {-kWidth / 2.0, -kHeight / 2.0};
  camera->OnReady([view]() -> core::Error { return view->Enable(); });

  auto presses = std::make_shared<std::uint64_t>(0);
  auto releases = std::make_shared<std::uint64_t>(0);

  // Reads the mouse before the camera node copies its zoom into the camera,
  // so a click means the world point under the pointer on the frame shown.
  auto controller = node::NewNode();
  controller->OnUpdate([input, view, self, target, presses, releases]() -> core::Error {
    if (input->IsMouseButtonJustPressed(sdl::MOUSE_BUTTON_LEFT)) {
      *target = input->GetMouseWorldPosition();
    }
    if (const double notches = input->GetMouseWheel().Y; notches != 0) {
      // Keep the world point at the window's centre where it is.
      const double zoom = std::clamp(view->Zoom * std::pow(kZoomPerNotch, notches), 0.25, 4.0);
      const core::Vector2 centre{view->Position.X + kWidth / 2.0 / view->Zoom,
                                 view->Position.Y + kHeight / 2.0 / view->Zoom};
      view->Zoom = zoom;
      view->Position = {centre.X - kWidth / 2.0 / zoom, centre.Y - kHeight / 2.0 / zoom};
    }
    if (input->IsKeyJustPressed(sdl::SCANCODE_SPACE)) {
      ++*presses;
      self->SetVisible(!self->IsVisible());
    }
    if (input->IsKeyJustReleased(sdl::SCANCODE_SPACE)) {
      ++*releases;
    }
    return core::NoError();
  });

  // Glides the sprite's centre towards the target at a steady speed.
  sprite->OnUpdate([self, target, size, &time]() -> core::Error {
    const core::Vector2 centre{self->Position.X + size.W / 2, self->Position.Y + size.H / 2};
    const double dx = target->X - centre.X;
    const double dy = target->Y - centre.Y;
    const double distance = std::hypot(dx, dy);
    const double step = kSpeed * time.Delta;
    if (distance <= step) {
      self->Position = {target->X - size.W / 2, target->Y - size.H / 2};
    } else {
      self->Position.X += dx / distance * step;
      self->Position.Y += dy / distance * step;
    }
    return core::NoError();
  });

  root->AddChild(controller);
  root->AddChild(camera);
  root->AddChild(sprite);

  const sapling::FrameResult end = loop.Run();  // until the window is closed
  if (!end.IsQuit()) {
    core::Log("Pointer: " + end.Message());
    return 1;
  }
  core::Log("Pointer: " + std::to_string(time.Frame + 1) + " frames; " + std::to_string(*presses) +
            " Space presses, " + std::to_string(*releases) + " releases; sprite at " +
            self->Position.String());
  return 0;
}
