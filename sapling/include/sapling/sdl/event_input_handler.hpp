#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/input/text_input.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"

union SDL_Event;

namespace sapling::sdl {

// Mouse buttons, numbered as SDL numbers them.
using MouseButton = std::uint8_t;
inline constexpr MouseButton MOUSE_BUTTON_LEFT = 1;
inline constexpr MouseButton MOUSE_BUTTON_MIDDLE = 2;
inline constexpr MouseButton MOUSE_BUTTON_RIGHT = 3;
inline constexpr MouseButton MOUSE_BUTTON_X1 = 4;
inline constexpr MouseButton MOUSE_BUTTON_X2 = 5;

// Keyboard and mouse from the events the renderer's pump drains, for games
// that must not lose a quick tap or click. The keys follow SdlInputHandler's
// rule and add to it: a key-down (or key-up) event seen by the pumps since
// the last Update also makes the key just pressed (or released) until the
// next Update. So a tap inside one frame reads as just pressed and just
// released in the next pass, while a key held across frames reads exactly
// as with SdlInputHandler. Key repeats are not presses. Mouse buttons follow
// the same rule; position and wheel come from the same events. An edge is
// counted once even where SDL's state changes before the pump hands out its
// event (the browser, where the page gets the key between frames): an event
// whose edge the state already showed at the last Update adds nothing.
//
// Only the renderer's own window counts: SDL has one queue for all windows,
// and an event of another window (a click, a move, a key while it has the
// focus) is ignored. Events of no window (id 0) count. Whether a key is down
// is the one keyboard's state, as SdlInputHandler reads it.
//
// SDL keeps at most 65,535 events between two pumps and drops what comes
// beyond. So that a dropped event leaves nothing stuck, the button states are
// checked against SDL's own mouse state (SDL_GetMouseState) whenever they
// are read: a press or release whose event was dropped still reads as down
// (or up) and as just pressed (or released) in that pass, a press only while
// the pointer is over this window. While a button event is still in SDL's
// queue (in the browser, where events arrive between pumps and SDL's state
// runs ahead of its queue) the state is left to that event, so a click
// counts once. The keys read SDL's keyboard array all along. A press and
// its release both dropped in the same pump are lost, and button events a
// game pushes itself (SDL_PushEvent leaves SDL's state alone) read as a
// click: just pressed and just released, never held.
//
// Text entry (input::TextInput) comes from SDL's text and editing events of
// the same window. SDL switches its text input on by default on desktop, so
// that every key also makes text and passes through the input method; the
// maker switches it off (when the renderer has a window) until the game
// calls StartTextInput. The plain SdlInputHandler leaves SDL's default
// alone. Typed text is kept from the pumps until the next Update, at most
// kMaxTextBytes of it (what comes beyond in one frame is dropped, whole code
// points); a composition at most kMaxCompositionBytes, cut at a code point.
// Both are made valid UTF-8 on arrival (see input::AppendValidUtf8).
//
// Made by NewSdlEventInputHandler, which hooks it to the renderer with
// AddEventHandler (so a handler set with SetInputHandler still gets every
// event). Update it where the frame loop updates its input: after the update
// pass, before the pump.
class SdlEventInputHandler final : public input::InputHandler, public input::TextInput {
 public:
  static constexpr std::size_t kMaxTextBytes = 4096;
  static constexpr std::size_t kMaxCompositionBytes = 1024;

  // Reads the camera of `renderer` for world positions and keeps to its
  // window; use the maker. Without a renderer that has a window, every event
  // counts and the buttons follow the events alone.
  explicit SdlEventInputHandler(std::weak_ptr<SdlRenderer2D> renderer);
  // Unhooks it from the renderer's events, if the maker hooked it.
  ~SdlEventInputHandler() override;
  SdlEventInputHandler(const SdlEventInputHandler&) = delete;
  SdlEventInputHandler& operator=(const SdlEventInputHandler&) = delete;

  // SDL's state right now, as SdlInputHandler.
  [[nodiscard]] bool IsKeyDown(input::Key key) override;
  [[nodiscard]] bool IsKeyJustPressed(input::Key key) override;
  [[nodiscard]] bool IsKeyJustReleased(input::Key key) override;
  // Ends the frame's events: what the pumps saw since the last Update is
  // forgotten, and the key and button states become the previous ones.
  [[nodiscard]] core::Error Update() override;

  // The pointer in window points (pixels, unless the window is high-DPI),
  // as the latest event placed it, whatever the logical size.
  [[nodiscard]] core::Vector2 GetMousePosition() const noexcept { return mousePosition; }
  // The same point in world units, through the renderer's current camera and
  // logical screen as the draw places things (rendering::WindowToWorld:
  // offset + pixel / zoom for the standard camera, measured from the
  // screen's center for a centered one; the pixel itself without a camera).
  // On a bar the point is still given, beyond the screen's edge in the
  // world (IsMouseInView tells the two apart). A view that gives no finite
  // point (zoom 0, -0 or NaN, an offset that is not finite, a minimised
  // window with a logical size) gives the last point this call returned
  // instead, and the window position before there was one.
  [[nodiscard]] core::Vector2 GetMouseWorldPosition() const;
  // The pointer in the screen layer's units: logical pixels with a logical
  // size, output pixels without one (where it is the window position on a
  // plain window). Falls back as GetMouseWorldPosition does.
  [[nodiscard]] core::Vector2 GetMouseScreenPosition() const;
  // Whether the pointer is on the screen: inside the window and, with a
  // logical size, not on a bar. A click on a bar reads as outside.
  [[nodiscard]] bool IsMouseInView() const;
  // Down as of the latest pump; buttons beyond MOUSE_BUTTON_X2 read as up.
  [[nodiscard]] bool IsMouseButtonDown(MouseButton button) const noexcept;
  [[nodiscard]] bool IsMouseButtonJustPressed(MouseButton button) const noexcept;
  [[nodiscard]] bool IsMouseButtonJustReleased(MouseButton button) const noexcept;
  // The wheel's travel in the pumps since the last Update, in notches: Y
  // positive away from the user, X positive to the right.
  [[nodiscard]] core::Vector2 GetMouseWheel() const noexcept { return wheel; }

  // SDL_StartTextInput, with the field's place if one was given, and long
  // compositions asked for whole (SDL_HINT_IME_SUPPORT_EXTENDED_TEXT).
  void StartTextInput() override;
  // SDL_StopTextInput; the composition is dropped, text typed this frame
  // stays readable until Update.
  void StopTextInput() override;
  // SDL's own answer, so text input a game started through SDL counts.
  [[nodiscard]] bool IsTextInputActive() const override;
  [[nodiscard]] std::string_view GetTextInput() const noexcept override { return typed; }
  [[nodiscard]] input::TextComposition GetTextComposition() const noexcept override;
  // SDL_SetTextInputRect, now and at every StartTextInput. Coordinates are
  // rounded and clamped to SDL's integers; what is not a number counts as 0.
  void SetTextInputRect(core::Rect2D rect) override;

  // Takes in one event; the renderer's pump calls it. Events of a window
  // other than the renderer's are ignored.
  void HandleEvent(const SDL_Event& event) noexcept;

 private:
  static constexpr std::size_t kButtons = MOUSE_BUTTON_X2 + 1;
  [[nodiscard]] static bool button(std::uint32_t mask, MouseButton b) noexcept {
    return b < kButtons && ((mask >> b) & 1U) != 0;
  }
  [[nodiscard]] bool ownEvent(std::uint32_t eventWindowId) const noexcept {
    return windowId == 0 || eventWindowId == 0 || eventWindowId == windowId;
  }
  // Replaces the composition with the text of an editing event.
  void takeComposition(const char* text, std::size_t capacity, std::int32_t start,
                       std::int32_t length) noexcept;
  // A key or button going down or up, counted as an edge unless the state
  // read at the last Update already showed it.
  void takeKey(bool down, std::size_t key, bool repeat) noexcept;
  void takeButton(bool down, MouseButton b) noexcept;
  // Brings the buttons in line with SDL's own mouse state (see above).
  void reconcileButtons() const noexcept;

  friend std::shared_ptr<SdlEventInputHandler> NewSdlEventInputHandler(
      const std::shared_ptr<SdlRenderer2D>& renderer);

  std::weak_ptr<SdlRenderer2D> renderer;
  EventHandlerId hook = 0;     // its entry in the renderer's handlers
  std::uint32_t windowId = 0;  // the renderer's window; 0: every event counts
  SdlInputHandler keyboard;    // the rule of state at two Updates
  std::array<bool, NUM_SCANCODES> keyPressedSeen{};
  std::array<bool, NUM_SCANCODES> keyReleasedSeen{};
  std::array<bool, NUM_SCANCODES> keyDownAtUpdate{};  // SDL's state as of the last Update
  bool started = false;  // until the first Update nothing is just pressed
  // Bit per button number. Reading them brings them in line with SDL first,
  // hence mutable.
  mutable std::uint32_t buttonsDown = 0;
  std::uint32_t lastButtonsDown = 0;
  mutable std::uint32_t buttonsPressedSeen = 0;
  mutable std::uint32_t buttonsReleasedSeen = 0;
  core::Vector2 mousePosition;
  core::Vector2 wheel;
  std::string typed;        // since the last Update; capacity kept
  std::string composition;  // capacity kept
  std::size_t compositionCursor = 0;
  std::size_t compositionSelection = 0;
  bool hasTextRect = false;
  std::array<int, 4> textRect{};  // x, y, w, h
  mutable core::Vector2 lastWorldPosition;
  mutable bool hasWorldPosition = false;
  mutable core::Vector2 lastScreenPosition;
  mutable bool hasScreenPosition = false;
};

// A handler fed by `renderer`'s event pump from now on. The renderer keeps
// only a weak link to it: dropping the handler unhooks it, and the
// renderer's entry for it goes with it.
[[nodiscard]] std::shared_ptr<SdlEventInputHandler> NewSdlEventInputHandler(
    const std::shared_ptr<SdlRenderer2D>& renderer);

}  // namespace sapling::sdl
