#include "sapling/sdl/event_input_handler.hpp"

#include <SDL2/SDL.h>

#include <cmath>

#include "sapling/rendering/camera2d.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/rendering/scaling.hpp"

namespace sapling::sdl {

namespace {

// SDL numbers its button mask from bit 0 for button 1; ours from bit 1, and
// only the buttons we name.
constexpr std::uint32_t FromSdlMask(Uint32 mask, std::size_t buttons) noexcept {
  return (mask << 1U) & ((1U << buttons) - 1U);
}

}  // namespace

SdlEventInputHandler::SdlEventInputHandler(std::weak_ptr<SdlRenderer2D> renderer)
    : renderer(std::move(renderer)) {
  // Taken once: SDL never reuses a window id, so it keeps naming this window
  // (and no other) even after the renderer is gone.
  if (const std::shared_ptr<SdlRenderer2D> r = this->renderer.lock()) {
    if (SDL_Window* const window = r->GetWindow()) {
      windowId = SDL_GetWindowID(window);
    }
  }
}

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
  reconcileButtons();
  keyPressedSeen.fill(false);
  keyReleasedSeen.fill(false);
  lastButtonsDown = buttonsDown;
  buttonsPressedSeen = 0;
  buttonsReleasedSeen = 0;
  wheel = {};
  started = true;
  return keyboard.Update();
}

namespace {

// The pointer through `view` backwards, or the last sound answer: a zoom or
// scale of 0 or NaN has no inverse, and a game doing arithmetic on inf or
// NaN would spread it through its state.
core::Vector2 Unproject(core::Vector2 pixel, const rendering::View& view, core::Vector2& last,
                        bool& hasLast, core::Vector2 fallback) {
  const core::Vector2 point = rendering::WindowToWorld(pixel, view);
  if (std::isfinite(point.X) && std::isfinite(point.Y)) {
    last = point;
    hasLast = true;
    return point;
  }
  return hasLast ? last : fallback;
}

}  // namespace

core::Vector2 SdlEventInputHandler::GetMouseWorldPosition() const {
  rendering::View view;
  core::Vector2 pixel = mousePosition;
  if (const std::shared_ptr<SdlRenderer2D> r = renderer.lock()) {
    view = r->GetWorldView();
    pixel = r->PointToPixel(mousePosition);
  }
  // The same transform the draw goes through, backwards.
  return Unproject(pixel, view, lastWorldPosition, hasWorldPosition, mousePosition);
}

core::Vector2 SdlEventInputHandler::GetMouseScreenPosition() const {
  rendering::View view;
  core::Vector2 pixel = mousePosition;
  if (const std::shared_ptr<SdlRenderer2D> r = renderer.lock()) {
    view = r->GetWorldView();
    pixel = r->PointToPixel(mousePosition);
  }
  view.ScreenSpace = true;
  return Unproject(pixel, view, lastScreenPosition, hasScreenPosition, mousePosition);
}

bool SdlEventInputHandler::IsMouseInView() const {
  const std::shared_ptr<SdlRenderer2D> r = renderer.lock();
  if (!r || r->GetWindow() == nullptr) {
    return false;
  }
  // A pointer that left the window keeps its last event's place, which may
  // lie inside: ask SDL whether it is over this window at all.
  if (SDL_GetMouseFocus() != r->GetWindow()) {
    return false;
  }
  return rendering::Contains(r->GetLayout().Area, r->PointToPixel(mousePosition));
}

void SdlEventInputHandler::reconcileButtons() const noexcept {
  if (windowId == 0) {
    return;  // no window of its own: only the events it is handed count
  }
  const std::uint32_t sdlDown = FromSdlMask(SDL_GetMouseState(nullptr, nullptr), kButtons);
  // A button SDL has up is up here too, whichever window its release went to.
  const std::uint32_t lostReleases = buttonsDown & ~sdlDown;
  // A button SDL has down is ours only while the pointer is over our window.
  SDL_Window* const focus = SDL_GetMouseFocus();
  const std::uint32_t lostPresses =
      focus != nullptr && SDL_GetWindowID(focus) == windowId ? sdlDown & ~buttonsDown : 0;
  if ((lostReleases | lostPresses) == 0) {
    return;
  }
  // SDL's state runs ahead of its queue where events arrive between pumps
  // (the browser): a button event still queued tells it at the next pump,
  // and taking it from the state now as well would count the click twice.
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP) > 0) {
    return;
  }
  buttonsDown = (buttonsDown & ~lostReleases) | lostPresses;
  buttonsReleasedSeen |= lostReleases;
  buttonsPressedSeen |= lostPresses;
}

bool SdlEventInputHandler::IsMouseButtonDown(MouseButton b) const noexcept {
  reconcileButtons();
  return button(buttonsDown, b);
}

bool SdlEventInputHandler::IsMouseButtonJustPressed(MouseButton b) const noexcept {
  if (!started) {
    return false;
  }
  reconcileButtons();
  return (button(buttonsDown, b) && !button(lastButtonsDown, b)) || button(buttonsPressedSeen, b);
}

bool SdlEventInputHandler::IsMouseButtonJustReleased(MouseButton b) const noexcept {
  if (!started) {
    return false;
  }
  reconcileButtons();
  return (!button(buttonsDown, b) && button(lastButtonsDown, b)) || button(buttonsReleasedSeen, b);
}

void SdlEventInputHandler::HandleEvent(const SDL_Event& event) noexcept {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (!ownEvent(event.key.windowID)) {
        break;
      }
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
      if (!ownEvent(event.motion.windowID)) {
        break;
      }
      mousePosition = {static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)};
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (!ownEvent(event.button.windowID)) {
        break;
      }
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
      if (!ownEvent(event.wheel.windowID)) {
        break;
      }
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
