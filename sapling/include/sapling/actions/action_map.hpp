#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/input/gamepads.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/input/mouse.hpp"

namespace sapling::actions {

enum class BindingKind : std::uint8_t { Key, MouseButton, PadButton, PadAxis };

// One input an action listens to.
struct Binding {
  BindingKind Kind = BindingKind::Key;
  // The scancode, mouse button, input::PadButton or input::PadAxis.
  std::uint32_t Code = 0;
  // For axes: +1 listens to the positive half (right, down, a trigger
  // pulled), -1 to the negative half.
  std::int8_t Direction = 1;
  // For pad buttons and axes: the pad, or any pad. Saved bindings are for
  // any pad: pad ids don't outlive a run.
  input::PadId Pad = input::AnyPad;

  bool operator==(const Binding&) const = default;
};

[[nodiscard]] constexpr Binding KeyBinding(input::Key key) noexcept {
  return {BindingKind::Key, static_cast<std::uint32_t>(key), 1, input::AnyPad};
}
[[nodiscard]] constexpr Binding MouseBinding(input::MouseButton button) noexcept {
  return {BindingKind::MouseButton, button, 1, input::AnyPad};
}
[[nodiscard]] constexpr Binding PadButtonBinding(input::PadButton button,
                                                 input::PadId pad = input::AnyPad) noexcept {
  return {BindingKind::PadButton, static_cast<std::uint32_t>(button), 1, pad};
}
[[nodiscard]] constexpr Binding PadAxisBinding(input::PadAxis axis, std::int8_t direction,
                                               input::PadId pad = input::AnyPad) noexcept {
  return {BindingKind::PadAxis, static_cast<std::uint32_t>(axis),
          direction < 0 ? std::int8_t{-1} : std::int8_t{1}, pad};
}

// What an action map reads. Any of them may be null: its bindings then read
// as released. The map shares them, so they live as long as it does.
struct ActionInputs {
  std::shared_ptr<input::InputHandler> Keys;
  std::shared_ptr<input::Mouse> Mouse;  // advanced by whatever tracks it (usually Keys)
  std::shared_ptr<input::Gamepads> Pads;
};

// An action's handle: its place in the map, fixed for the map's life.
using ActionId = std::uint32_t;
inline constexpr ActionId NoAction = std::numeric_limits<ActionId>::max();

// Named actions over keys, mouse buttons and pad buttons and axes, several
// bindings each, read like keys. An action is down while any binding is
// (an axis binding counts once it passes the action's press point); it is
// just pressed when a binding went down since the last Update and no other
// binding held it down all along, and just released the same way round, so
// an action with one binding reads exactly as that binding, taps inside a
// frame included. Its strength is 1 for a held button and the axis's value
// for an axis (the largest of them), 0 to 1.
//
// The map is the game's input handler: hand it to the game loop, and its
// Update advances the keyboard and pads it reads (the mouse advances with
// the keyboard's tracker). Reads by ActionId cost a few tracker reads and
// allocate nothing; reads by name look the name up first.
class ActionMap final : public input::InputHandler {
 public:
  explicit ActionMap(ActionInputs inputs);

  // Adds an action with its default bindings, or gives the one of that name
  // already there (its bindings and defaults untouched). NoAction for "".
  ActionId AddAction(std::string_view name, std::vector<Binding> defaults = {});
  // The action of that name, or NoAction.
  [[nodiscard]] ActionId Find(std::string_view name) const noexcept;
  [[nodiscard]] std::string_view GetName(ActionId action) const noexcept;
  [[nodiscard]] std::size_t GetActionCount() const noexcept { return actions.size(); }

  [[nodiscard]] std::span<const Binding> GetBindings(ActionId action) const noexcept;
  // Adds a binding (nothing if the action has it already). False for NoAction
  // or a binding that can never fire (a key past the scancodes, an axis
  // direction other than +1 or -1, a button past the pad's).
  bool AddBinding(ActionId action, Binding binding);
  // Replaces all of an action's bindings; refused whole if one is invalid.
  bool SetBindings(ActionId action, std::vector<Binding> bindings);
  void ClearBindings(ActionId action);
  // Back to the bindings given to AddAction, for one action or all.
  void ResetBindings(ActionId action);
  void ResetAllBindings();
  // Where an axis binding starts to count as pressed, 0 to 1; 0.5 to begin
  // with. Clamped into [0.01, 1].
  void SetPressPoint(ActionId action, double point);
  [[nodiscard]] double GetPressPoint(ActionId action) const noexcept;

  [[nodiscard]] bool IsDown(ActionId action) const noexcept;
  [[nodiscard]] bool IsJustPressed(ActionId action) const noexcept;
  [[nodiscard]] bool IsJustReleased(ActionId action) const noexcept;
  [[nodiscard]] double GetStrength(ActionId action) const noexcept;
  [[nodiscard]] bool IsDown(std::string_view name) const noexcept { return IsDown(Find(name)); }
  [[nodiscard]] bool IsJustPressed(std::string_view name) const noexcept {
    return IsJustPressed(Find(name));
  }
  [[nodiscard]] bool IsJustReleased(std::string_view name) const noexcept {
    return IsJustReleased(Find(name));
  }
  [[nodiscard]] double GetStrength(std::string_view name) const noexcept {
    return GetStrength(Find(name));
  }

  // A direction from four actions: X is right minus left, Y down minus up
  // (Y grows downwards, as on screen), held to length 1 so a diagonal is no
  // faster. Bind the four to a stick's halves (PadAxisBinding(LeftX, -1), ...)
  // to read the stick, to keys for eight directions, or to both.
  [[nodiscard]] core::Vector2 GetVector(ActionId left, ActionId right, ActionId up,
                                        ActionId down) const noexcept;

  // Rebinding at run time: from the frame after this call, the next key,
  // mouse button, pad button or axis pushed past the press point that goes
  // down becomes a binding of `action`, in place of its binding number
  // `slot`, or added when there is no such binding. Anything bound to the
  // action already isn't bound twice. A call during a rebind starts over.
  void StartRebind(ActionId action, std::size_t slot = std::numeric_limits<std::size_t>::max());
  void CancelRebind() noexcept { rebinding = NoAction; }
  [[nodiscard]] bool IsRebinding() const noexcept { return rebinding != NoAction; }
  // The action being rebound, or NoAction.
  [[nodiscard]] ActionId GetRebindAction() const noexcept { return rebinding; }

  // Every action's bindings as JSON text:
  //   {"version": 1, "actions": {"jump": [{"key": 44}, {"pad_button": "south"},
  //    {"pad_axis": "left_y", "direction": -1}, {"mouse": 1}]}}
  [[nodiscard]] std::string SaveBindingsToString() const;
  // Replaces the bindings of every action the text names; the others keep
  // theirs. The text is checked whole first: anything wrong (not JSON, a
  // wrong type, an unknown key or action, a binding that can't fire) and
  // nothing changes, with the reason in one line.
  [[nodiscard]] core::Error LoadBindingsFromString(std::string_view text);
  // The same through a file: written whole to a temporary beside it and
  // renamed over it; read from a regular file of at most 1 MiB, once. A
  // file saved over keeps its permissions; a new one takes the umask's.
  // A path that is a symbolic link keeps it: the file at the end of the
  // link is the one replaced, and a link to nothing (or a loop) is refused.
  // Errors read "Failed to save bindings: ..." and "Failed to load bindings:
  // ...", one line each; after a failed load the map is as it was.
  [[nodiscard]] core::Error SaveBindings(const std::string& path) const;
  [[nodiscard]] core::Error LoadBindings(const std::string& path);

  // The keyboard of Keys (all up without one), so the map can stand in for it.
  [[nodiscard]] bool IsKeyDown(input::Key key) override;
  [[nodiscard]] bool IsKeyJustPressed(input::Key key) override;
  [[nodiscard]] bool IsKeyJustReleased(input::Key key) override;
  // Ends the frame: takes a pending rebind's input, notes where the axes
  // stand, then advances Keys and Pads. Returns the first error of theirs.
  [[nodiscard]] core::Error Update() override;

  [[nodiscard]] const ActionInputs& GetInputs() const noexcept { return inputs; }

 private:
  struct Action {
    std::string name;
    std::vector<Binding> bindings;
    std::vector<Binding> defaults;
    std::vector<std::uint8_t> axisWasDown;  // per binding, as of the last Update
    double pressPoint = 0.5;
  };
  struct Reading {
    bool down = false;
    bool pressed = false;      // went down since the last Update
    bool released = false;     // went up since the last Update
    bool heldThrough = false;  // down at the last Update and all along since
    double strength = 0;
  };
  [[nodiscard]] const Action* get(ActionId action) const noexcept;
  [[nodiscard]] Reading read(const Action& action, std::size_t i) const noexcept;
  [[nodiscard]] bool bindingDown(const Action& action, const Binding& binding) const noexcept;
  // Whether binding `i` went down (`pressed`) or up since the last Update.
  [[nodiscard]] bool bindingEdge(const Action& action, std::size_t i, bool pressed) const noexcept;
  void captureRebind();
  void placeBinding(Action& action, std::size_t slot, const Binding& binding);

  ActionInputs inputs;
  std::vector<Action> actions;
  ActionId rebinding = NoAction;
  std::size_t rebindSlot = 0;
  bool rebindArmed = false;  // false in the frame StartRebind was called
};

// Whether a binding can ever fire: a key below 512, a mouse button 1 to 5, a
// pad button or axis the pad has, an axis direction of +1 or -1.
[[nodiscard]] bool IsValidBinding(const Binding& binding) noexcept;

[[nodiscard]] std::shared_ptr<ActionMap> NewActionMap(ActionInputs inputs);

}  // namespace sapling::actions
