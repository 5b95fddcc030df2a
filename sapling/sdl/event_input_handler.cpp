#include "sapling/sdl/event_input_handler.hpp"

#include <SDL2/SDL.h>

#include "sapling/rendering/camera2d.hpp"

namespace sapling::sdl {

SdlEventInputHandler::SdlEventInputHandler(std::weak_ptr<SdlRenderer2D> renderer)
    : renderer(std::move(renderer)) {}

SdlEventInputHandler::~SdlEventInputHandler() {
  // A renderer that is itself being destroyed can't be locked, and needs no
  // unhooking.
  if (const std::shared_ptr<SdlRenderer2D> r = renderer.lock()) {
    r->RemoveEventHandler(hook);
  }
}

bool SdlEventInputHandler::IsKeyDown(input::Key key) { return keyboard.IsKeyDown(key); }

bool SdlEventInputHandler::IsKeyJustPressed(input::Key key) {
  return keyboard.IsKeyJustPressed(key) || (key < keyPressedSeen.size() && keyPressedSeen[key]);
}

bool SdlEventInputHandler::IsKeyJustReleased(input::Key key) {
  return keyboard.IsKeyJustReleased(key) || (key < keyReleasedSeen.size() && keyReleasedSeen[key]);
}

core::Error SdlEventInputHandler::Update() {
  keyPressedSeen.fill(false);
  keyReleasedSeen.fill(false);
  lastButtonsDown = buttonsDown;
  buttonsPressedSeen = 0;
  buttonsReleasedSeen = 0;
  wheel = {};
  started = true;
  return keyboard.Update();
}

core::Vector2 SdlEventInputHandler::GetMouseWorldPosition() const {
  rendering::Camera2DModifiers m{1, {0, 0}};
  if (const std::shared_ptr<SdlRenderer2D> r = renderer.lock()) {
    if (const auto& camera = r->GetCurrentCamera()) {
      m = camera->GetModifiers();
    }
  }
  // The inverse of the renderer's placement: pixel = (world - offset) * zoom.
  return {m.Offset.X + mousePosition.X / m.Zoom, m.Offset.Y + mousePosition.Y / m.Zoom};
}

bool SdlEventInputHandler::IsMouseButtonDown(MouseButton b) const noexcept {
  return button(buttonsDown, b);
}

bool SdlEventInputHandler::IsMouseButtonJustPressed(MouseButton b) const noexcept {
  if (!started) {
    return false;
  }
  return (button(buttonsDown, b) && !button(lastButtonsDown, b)) || button(buttonsPressedSeen, b);
}

bool SdlEventInputHandler::IsMouseButtonJustReleased(MouseButton b) const noexcept {
  if (!started) {
    return false;
  }
  return (!button(buttonsDown, b) && button(lastButtonsDown, b)) || button(buttonsReleasedSeen, b);
}

void SdlEventInputHandler::HandleEvent(const SDL_Event& event) noexcept {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const auto key = static_cast<std::size_t>(event.key.keysym.scancode);
      if (key >= keyPressedSeen.size()) {
        break;
      }
      if (event.type == SDL_KEYUP) {
        keyReleasedSeen[key] = true;
      } else if (event.key.repeat == 0) {
        keyPressedSeen[key] = true;
      }
      break;
    }
    case SDL_MOUSEMOTION:
      mousePosition = {static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)};
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      mousePosition = {static_cast<double>(event.button.x), static_cast<double>(event.button.y)};
      const MouseButton b = event.button.button;
      if (b >= kButtons) {
        break;
      }
      const std::uint32_t bit = 1U << b;
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        buttonsDown |= bit;
        buttonsPressedSeen |= bit;
      } else {
        buttonsDown &= ~bit;
        buttonsReleasedSeen |= bit;
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
      wheel.X += flip * static_cast<double>(event.wheel.preciseX);
      wheel.Y += flip * static_cast<double>(event.wheel.preciseY);
      break;
    }
    default:
      break;
  }
}

std::shared_ptr<SdlEventInputHandler> NewSdlEventInputHandler(
    const std::shared_ptr<SdlRenderer2D>& renderer) {
  auto handler = std::make_shared<SdlEventInputHandler>(renderer);
  if (renderer) {
    handler->hook = renderer->AddEventHandler(
        [weak = std::weak_ptr<SdlEventInputHandler>(handler)](const SDL_Event& event) {
          if (const auto self = weak.lock()) {
            self->HandleEvent(event);
          }
        });
  }
  return handler;
}

}  // namespace sapling::sdl
