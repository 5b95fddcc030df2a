#include "sapling/sdl/event_input_handler.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "sapling/input/utf8.hpp"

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

// A coordinate for SDL's integer rectangle: rounded, clamped, NaN as 0.
int ToSdlInt(double v) noexcept {
  if (std::isnan(v)) {
    return 0;
  }
  constexpr double kLimit = std::numeric_limits<int>::max() / 2.0;
  return static_cast<int>(std::lround(std::clamp(v, -kLimit, kLimit)));
}

// The length of a text SDL (or a game pushing events) left in a fixed
// buffer, which need not end in a NUL.
std::size_t BoundedLength(const char* text, std::size_t capacity) noexcept {
  if (text == nullptr) {
    return 0;
  }
  return strnlen(text, capacity);
}

}  // namespace

SdlEventInputHandler::SdlEventInputHandler(std::weak_ptr<SdlRenderer2D> rendererIn)
    : renderer(std::move(rendererIn)) {
  // Taken once: SDL never reuses a window id, so it keeps naming this window
  // (and no other) even after the renderer is gone.
  if (const std::shared_ptr<SdlRenderer2D> r = this->renderer.lock()) {
    if (SDL_Window* const window = r->GetWindow()) {
      windowId = SDL_GetWindowID(window);
    }
  }
  // Reserved once, so typing allocates nothing per frame.
  typed.reserve(kMaxTextBytes);
  composition.reserve(kMaxCompositionBytes);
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
  typed.clear();
  started = true;
  core::Error err = keyboard.Update();
  // What the keyboard's edge rule compares against from now on.
  int count = 0;
  const Uint8* const state = SDL_GetKeyboardState(&count);
  const std::size_t n =
      std::min(keyDownAtUpdate.size(), static_cast<std::size_t>(std::max(count, 0)));
  for (std::size_t i = 0; i < n; ++i) {
    keyDownAtUpdate[i] = state[i] != 0;
  }
  return err;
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

void SdlEventInputHandler::StartTextInput() {
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  if (hasTextRect) {
    SDL_Rect rect{textRect[0], textRect[1], textRect[2], textRect[3]};
    SDL_SetTextInputRect(&rect);
  }
  SDL_StartTextInput();
}

void SdlEventInputHandler::StopTextInput() {
  SDL_StopTextInput();
  composition.clear();
  compositionCursor = 0;
  compositionSelection = 0;
}

bool SdlEventInputHandler::IsTextInputActive() const { return SDL_IsTextInputActive() == SDL_TRUE; }

input::TextComposition SdlEventInputHandler::GetTextComposition() const noexcept {
  return {composition, compositionCursor, compositionSelection};
}

void SdlEventInputHandler::SetTextInputRect(core::Rect2D rect) {
  textRect = {ToSdlInt(rect.X), ToSdlInt(rect.Y), std::max(0, ToSdlInt(rect.W)),
              std::max(0, ToSdlInt(rect.H))};
  hasTextRect = true;
  SDL_Rect sdlRect{textRect[0], textRect[1], textRect[2], textRect[3]};
  SDL_SetTextInputRect(&sdlRect);
}

void SdlEventInputHandler::takeComposition(const char* text, std::size_t capacity,
                                           std::int32_t start, std::int32_t length) noexcept {
  composition.clear();
  // Cut whole code points at the bound; the rest of a long one is lost.
  (void)input::AppendValidUtf8(
      composition, std::string_view(text == nullptr ? "" : text, BoundedLength(text, capacity)),
      kMaxCompositionBytes);
  const std::size_t count = input::CountCodePoints(composition);
  const auto clampTo = [](std::int32_t v, std::size_t most) {
    return v <= 0 ? std::size_t{0} : std::min(static_cast<std::size_t>(v), most);
  };
  compositionCursor = clampTo(start, count);
  compositionSelection = clampTo(length, count - compositionCursor);
}

void SdlEventInputHandler::takeKey(bool down, std::size_t key, bool repeat) noexcept {
  if (key >= keyPressedSeen.size()) {
    return;
  }
  // An edge the keyboard's state already showed at the last Update (in
  // the browser SDL's state changes as the page gets the key, before the
  // pump hands out its event) is not counted a second time.
  if (!down) {
    if (keyDownAtUpdate[key] || keyPressedSeen[key]) {
      keyReleasedSeen[key] = true;
    }
  } else if (!repeat && (!keyDownAtUpdate[key] || keyReleasedSeen[key])) {
    keyPressedSeen[key] = true;
  }
}

void SdlEventInputHandler::takeButton(bool down, MouseButton b) noexcept {
  if (b >= kButtons) {
    return;
  }
  const std::uint32_t bit = 1U << b;
  // As for keys: an edge already read from SDL's state counts once.
  if (down) {
    buttonsDown |= bit;
    if ((lastButtonsDown & bit) == 0 || (buttonsReleasedSeen & bit) != 0) {
      buttonsPressedSeen |= bit;
    }
  } else {
    buttonsDown &= ~bit;
    if ((lastButtonsDown & bit) != 0 || (buttonsPressedSeen & bit) != 0) {
      buttonsReleasedSeen |= bit;
    }
  }
}

void SdlEventInputHandler::HandleEvent(const SDL_Event& event) noexcept {
  switch (event.type) {
    case SDL_TEXTINPUT:
      if (ownEvent(event.text.windowID)) {
        const std::size_t length = BoundedLength(event.text.text, sizeof(event.text.text));
        (void)input::AppendValidUtf8(typed, std::string_view(event.text.text, length),
                                     kMaxTextBytes);
      }
      break;
    case SDL_TEXTEDITING:
      if (ownEvent(event.edit.windowID)) {
        takeComposition(event.edit.text, sizeof(event.edit.text), event.edit.start,
                        event.edit.length);
      }
      break;
    case SDL_TEXTEDITING_EXT:
      // SDL owns the text (its own copy, NUL-terminated) and frees it at the
      // next poll.
      if (ownEvent(event.editExt.windowID)) {
        const char* const text = event.editExt.text;
        takeComposition(text, text == nullptr ? 0 : std::strlen(text), event.editExt.start,
                        event.editExt.length);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (ownEvent(event.key.windowID)) {
        takeKey(event.type == SDL_KEYDOWN, static_cast<std::size_t>(event.key.keysym.scancode),
                event.key.repeat != 0);
      }
      break;
    case SDL_MOUSEMOTION:
      if (ownEvent(event.motion.windowID)) {
        mousePosition = {static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)};
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (ownEvent(event.button.windowID)) {
        mousePosition = {static_cast<double>(event.button.x), static_cast<double>(event.button.y)};
        takeButton(event.type == SDL_MOUSEBUTTONDOWN, event.button.button);
      }
      break;
    case SDL_MOUSEWHEEL:
      if (ownEvent(event.wheel.windowID)) {
        const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        wheel.X += flip * static_cast<double>(event.wheel.preciseX);
        wheel.Y += flip * static_cast<double>(event.wheel.preciseY);
      }
      break;
    default:
      break;
  }
}

std::shared_ptr<SdlEventInputHandler> NewSdlEventInputHandler(
    const std::shared_ptr<SdlRenderer2D>& renderer) {
  auto handler = std::make_shared<SdlEventInputHandler>(renderer);
  if (renderer) {
    // SDL starts with text input on; a game turns it on when it has a field.
    if (renderer->GetWindow() != nullptr) {
      SDL_StopTextInput();
    }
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
