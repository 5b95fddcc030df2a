// Pointer: the mouse. Click anywhere and the sprite glides there; the wheel
// zooms the view about the window's center; Space hides and shows the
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
#include <utility>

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

// How many times Space went down and came up.
struct SpaceCount {
  std::uint64_t Presses = 0;
  std::uint64_t Releases = 0;
};

// A camera with the world's origin in the window's middle.
std::shared_ptr<node::Camera2D> CenteredCamera(
    const std::shared_ptr<rendering::Renderer2D>& renderer) {
  auto camera = node::NewCamera2D(renderer, rendering::NewStandardCamera());
  node::Camera2D* const view = camera.get();
  camera->Position = {-kWidth / 2.0, -kHeight / 2.0};
  camera->OnReady([view]() -> core::Error { return view->Enable(); });
  return camera;
}

// Zooms by `notches` of the wheel, keeping the world point at the window's
// center where it is.
void ZoomAboutCenter(node::Camera2D& view, double notches) {
  const double zoom = std::clamp(view.Zoom * std::pow(kZoomPerNotch, notches), 0.25, 4.0);
  const core::Vector2 center{view.Position.X + kWidth / 2.0 / view.Zoom,
                             view.Position.Y + kHeight / 2.0 / view.Zoom};
  view.Zoom = zoom;
  view.Position = {center.X - kWidth / 2.0 / zoom, center.Y - kHeight / 2.0 / zoom};
}

// A sprite whose center starts at the world's origin and glides towards
// `target` at a steady speed.
std::shared_ptr<node::Sprite2D> GlidingSprite(const std::shared_ptr<rendering::Texture2D>& texture,
                                              std::shared_ptr<const core::Vector2> target,
                                              const sapling::FrameTime& time) {
  const core::Rect2D size = texture->GetRect();
  auto sprite = node::NewSprite2D(texture);
  node::Sprite2D* const self = sprite.get();
  sprite->Position = {-size.W / 2, -size.H / 2};
  sprite->OnUpdate([self, target = std::move(target), size, &time]() -> core::Error {
    const core::Vector2 center{self->Position.X + size.W / 2, self->Position.Y + size.H / 2};
    const double dx = target->X - center.X;
    const double dy = target->Y - center.Y;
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
  return sprite;
}

// Reads the mouse before the camera node copies its zoom into the camera,
// so a click means the world point under the pointer on the frame shown.
// Space hides and shows the sprite.
std::shared_ptr<node::Node> Controller(std::shared_ptr<sdl::SdlEventInputHandler> input,
                                       node::Camera2D& view, node::Sprite2D& sprite,
                                       std::shared_ptr<core::Vector2> target,
                                       std::shared_ptr<SpaceCount> space) {
  auto controller = node::NewNode();
  controller->OnUpdate([input = std::move(input), view = &view, self = &sprite,
                        target = std::move(target), space = std::move(space)]() -> core::Error {
    if (input->IsMouseButtonJustPressed(sdl::MOUSE_BUTTON_LEFT)) {
      *target = input->GetMouseWorldPosition();
    }
    if (const double notches = input->GetMouseWheel().Y; notches != 0) {
      ZoomAboutCenter(*view, notches);
    }
    if (input->IsKeyJustPressed(sdl::SCANCODE_SPACE)) {
      ++space->Presses;
      self->SetVisible(!self->IsVisible());
    }
    if (input->IsKeyJustReleased(sdl::SCANCODE_SPACE)) {
      ++space->Releases;
    }
    return core::NoError();
  });
  return controller;
}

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
  auto target = std::make_shared<core::Vector2>();
  auto sprite = GlidingSprite(texture, target, time);
  auto camera = CenteredCamera(renderer);
  auto space = std::make_shared<SpaceCount>();
  root->AddChild(Controller(input, *camera, *sprite, target, space));
  root->AddChild(camera);
  root->AddChild(sprite);

  const sapling::FrameResult end = loop.Run();  // until the window is closed
  if (!end.IsQuit()) {
    core::Log("Pointer: " + end.Message());
    return 1;
  }
  core::Log("Pointer: " + std::to_string(time.Frame + 1) + " frames; " +
            std::to_string(space->Presses) + " Space presses, " + std::to_string(space->Releases) +
            " releases; sprite at " + sprite->Position.String());
  return 0;
}
