/*
 * Turns raw key, mouse and pad state into named actions that can be rebound at run time. An
 * ActionId is an index into the action list, which grows and is not cut down here, so an id stays
 * good once handed out. Queries read the devices when called; since a pad axis is read as a bare
 * level, Update stores whether each axis binding was past its press point, and the edge queries
 * compare against that. Call Update once per frame, as it finishes a pending rebind, stores the
 * axis states and then updates keyboard and pads, in that order. Each path that changes a binding
 * list also resizes its stored axis states.
 */
#include "sapling/actions/action_map.hpp"

#include <algorithm>
#include <cmath>

#include "actions/bindings_json.hpp"

namespace sapling::actions {

namespace {

// Keys are scancodes below this; mouse buttons are 1 to 5.
constexpr std::uint32_t kKeyCount = 512;
constexpr std::uint32_t kMouseButtons = 5;

// What a rebind takes: the first input of its kind that went down this
// frame, keys before mouse buttons before pad buttons before pad axes.
bool FirstKeyPressed(input::InputHandler& keys, Binding& found) {
  // The lowest scancode wins when several keys went down together: with 4 and 30 both new, 4 is
  // taken.
  for (std::uint32_t key = 0; key < kKeyCount; ++key) {
    if (keys.IsKeyJustPressed(key)) {
      found = KeyBinding(key);
      return true;
    }
  }
  return false;
}

bool FirstMouseButtonPressed(input::Mouse& mouse, Binding& found) {
  for (std::uint32_t button = 1; button <= kMouseButtons; ++button) {
    if (mouse.IsMouseButtonJustPressed(static_cast<input::MouseButton>(button))) {
      found = MouseBinding(static_cast<input::MouseButton>(button));
      return true;
    }
  }
  return false;
}

// A pad button just pressed, else an axis pushed at least `point` either way.
bool FirstPadInput(input::Gamepads& pads, double point, Binding& found) {
  for (std::size_t b = 0; b < input::PadButtonCount; ++b) {
    if (pads.IsPadButtonJustPressed(input::AnyPad, static_cast<input::PadButton>(b))) {
      found = PadButtonBinding(static_cast<input::PadButton>(b));
      return true;
    }
  }
  for (std::size_t axis = 0; axis < input::PadAxisCount; ++axis) {
    const double v = pads.GetPadAxis(input::AnyPad, static_cast<input::PadAxis>(axis));
    // An axis is tested by its level, and the lowest axis index past the point wins, not the one
    // pushed furthest. With a point of 0.5, a reading of -0.8 gives a binding with direction -1.
    if (std::fabs(v) >= point) {
      found = PadAxisBinding(static_cast<input::PadAxis>(axis), v < 0 ? -1 : 1);
      return true;
    }
  }
  return false;
}

}  // namespace

// Direction must be 1 or -1 for every kind, keys and buttons included, although it is applied to
// axis readings alone. AnyPad is the lowest pad value accepted, and there is no upper limit on the
// pad.
bool IsValidBinding(const Binding& b) noexcept {
  if (b.Direction != 1 && b.Direction != -1) {
    return false;
  }
  switch (b.Kind) {
    case BindingKind::Key:
      return b.Code < kKeyCount;
    case BindingKind::MouseButton:
      return b.Code >= 1 && b.Code <= kMouseButtons;
    case BindingKind::PadButton:
      return b.Code < input::PadButtonCount && b.Pad >= input::AnyPad;
    case BindingKind::PadAxis:
      return b.Code < input::PadAxisCount && b.Pad >= input::AnyPad;
  }
  // Reached when Kind holds a number that is none of the enumerators, as a cast can produce.
  return false;
}

ActionMap::ActionMap(ActionInputs inputsIn) : inputs(std::move(inputsIn)) {}

// The pointer leads into the vector, so it must not be kept across AddAction, which may move the
// elements.
const ActionMap::Action* ActionMap::get(ActionId action) const noexcept {
  return action < actions.size() ? &actions[action] : nullptr;
}

// Adding a known name returns the existing id and ignores the new defaults, so the action keeps
// its present bindings. Invalid defaults are dropped silently instead of failing the call.
ActionId ActionMap::AddAction(std::string_view name, std::vector<Binding> defaults) {
  if (name.empty()) {
    return NoAction;
  }
  if (const ActionId found = Find(name); found != NoAction) {
    return found;
  }
  std::erase_if(defaults, [](const Binding& b) { return !IsValidBinding(b); });
  Action action;
  action.name = std::string(name);
  action.defaults = std::move(defaults);
  action.bindings = action.defaults;
  // One entry per binding under the same index, for buttons too, where it stays 0. read and
  // bindingEdge index it unchecked, so the two lengths must match.
  action.axisWasDown.assign(action.bindings.size(), 0);
  actions.push_back(std::move(action));
  return static_cast<ActionId>(actions.size() - 1);
}

ActionId ActionMap::Find(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].name == name) {
      return static_cast<ActionId>(i);
    }
  }
  return NoAction;
}

// The view points into the stored name; adding an action may move that name, so copy it to keep it
// longer.
std::string_view ActionMap::GetName(ActionId action) const noexcept {
  const Action* a = get(action);
  return a != nullptr ? std::string_view(a->name) : std::string_view{};
}

// This is a view of the live list: changing the action's bindings while walking it invalidates the
// span.
std::span<const Binding> ActionMap::GetBindings(ActionId action) const noexcept {
  const Action* a = get(action);
  return a != nullptr ? std::span<const Binding>(a->bindings) : std::span<const Binding>{};
}

bool ActionMap::AddBinding(ActionId action, Binding binding) {
  if (action >= actions.size() || !IsValidBinding(binding)) {
    return false;
  }
  // The largest slot lies past the end of the list, which makes placeBinding append. A binding
  // already present leaves the list as it was, and the call still returns true.
  placeBinding(actions[action], std::numeric_limits<std::size_t>::max(), binding);
  return true;
}

// All or nothing: one invalid binding refuses the whole list and the old one stays. Duplicates are
// not an error; the first is kept, so {A, B, A} becomes {A, B}.
bool ActionMap::SetBindings(ActionId action, std::vector<Binding> bindings) {
  if (action >= actions.size() ||
      !std::all_of(bindings.begin(), bindings.end(),
                   [](const Binding& b) { return IsValidBinding(b); })) {
    return false;
  }
  Action& a = actions[action];
  a.bindings.clear();
  for (const Binding& b : bindings) {
    if (std::find(a.bindings.begin(), a.bindings.end(), b) == a.bindings.end()) {
      a.bindings.push_back(b);
    }
  }
  a.axisWasDown.assign(a.bindings.size(), 0);
  return true;
}

void ActionMap::ClearBindings(ActionId action) { (void)SetBindings(action, {}); }

void ActionMap::ResetBindings(ActionId action) {
  // The defaults were filtered in AddAction, so SetBindings accepts them, and it receives a copy
  // that leaves the stored defaults intact.
  if (action < actions.size()) {
    (void)SetBindings(action, actions[action].defaults);
  }
}

void ActionMap::ResetAllBindings() {
  for (std::size_t i = 0; i < actions.size(); ++i) {
    ResetBindings(static_cast<ActionId>(i));
  }
}

void ActionMap::SetPressPoint(ActionId action, double point) {
  if (action < actions.size()) {
    // Clamps to 0.01 to 1: 0 becomes 0.01 and 2 becomes 1. With a point of 0, an axis at rest
    // would count as down. NaN fails the comparison and so also ends up as 0.01.
    actions[action].pressPoint = point >= 0.01 ? std::fmin(point, 1.0) : 0.01;
  }
}

double ActionMap::GetPressPoint(ActionId action) const noexcept {
  const Action* a = get(action);
  return a != nullptr ? a->pressPoint : 0.5;
}

bool ActionMap::bindingDown(const Action& action, const Binding& b) const noexcept {
  switch (b.Kind) {
    case BindingKind::Key:
      return inputs.Keys && inputs.Keys->IsKeyDown(b.Code);
    case BindingKind::MouseButton:
      return inputs.Mouse &&
             inputs.Mouse->IsMouseButtonDown(static_cast<input::MouseButton>(b.Code));
    case BindingKind::PadButton:
      return inputs.Pads &&
             inputs.Pads->IsPadButtonDown(b.Pad, static_cast<input::PadButton>(b.Code));
    case BindingKind::PadAxis:
      // The direction folds the wanted half of the axis onto positive values: at -0.7 with a point
      // of 0.5, direction -1 gives 0.7 and is down, while direction 1 gives -0.7 and is not.
      return inputs.Pads &&
             inputs.Pads->GetPadAxis(b.Pad, static_cast<input::PadAxis>(b.Code)) * b.Direction >=
                 action.pressPoint;
  }
  return false;
}

// Takes the full state of one binding, where bindingEdge answers for a single edge. Without the
// device everything reads as up. Buttons leave the switch for the shared end of the function; an
// axis returns early to keep its analog strength.
ActionMap::Reading ActionMap::read(const Action& action, std::size_t i) const noexcept {
  const Binding& b = action.bindings[i];
  Reading r;
  switch (b.Kind) {
    case BindingKind::Key:
      if (inputs.Keys) {
        r.down = inputs.Keys->IsKeyDown(b.Code);
        r.pressed = inputs.Keys->IsKeyJustPressed(b.Code);
        r.released = inputs.Keys->IsKeyJustReleased(b.Code);
      }
      break;
    case BindingKind::MouseButton:
      if (inputs.Mouse) {
        const auto button = static_cast<input::MouseButton>(b.Code);
        r.down = inputs.Mouse->IsMouseButtonDown(button);
        r.pressed = inputs.Mouse->IsMouseButtonJustPressed(button);
        r.released = inputs.Mouse->IsMouseButtonJustReleased(button);
      }
      break;
    case BindingKind::PadButton:
      if (inputs.Pads) {
        const auto button = static_cast<input::PadButton>(b.Code);
        r.down = inputs.Pads->IsPadButtonDown(b.Pad, button);
        r.pressed = inputs.Pads->IsPadButtonJustPressed(b.Pad, button);
        r.released = inputs.Pads->IsPadButtonJustReleased(b.Pad, button);
      }
      break;
    case BindingKind::PadAxis: {
      if (inputs.Pads) {
        const double v =
            inputs.Pads->GetPadAxis(b.Pad, static_cast<input::PadAxis>(b.Code)) * b.Direction;
        r.strength = std::fmax(v, 0.0);
      }
      // The edges come from the level stored by the last Update. With a point of 0.5, a stored 0
      // and a reading of 0.6 give pressed; a stored 1 and 0.6 give heldThrough; a stored 1 and 0.3
      // give released.
      const bool was = action.axisWasDown[i] != 0;
      r.down = r.strength >= action.pressPoint;
      r.pressed = r.down && !was;
      r.released = !r.down && was;
      r.heldThrough = r.down && was;
      return r;
    }
  }
  // A button down that neither went down nor up since the last Update was
  // down then and all along.
  r.heldThrough = r.down && !r.pressed && !r.released;
  r.strength = r.down ? 1.0 : 0.0;
  return r;
}

bool ActionMap::IsDown(ActionId action) const noexcept {
  const Action* a = get(action);
  if (a == nullptr) {
    return false;
  }
  for (const Binding& b : a->bindings) {
    if (bindingDown(*a, b)) {
      return true;
    }
  }
  return false;
}

bool ActionMap::bindingEdge(const Action& action, std::size_t i, bool pressed) const noexcept {
  const Binding& b = action.bindings[i];
  switch (b.Kind) {
    case BindingKind::Key:
      return inputs.Keys && (pressed ? inputs.Keys->IsKeyJustPressed(b.Code)
                                     : inputs.Keys->IsKeyJustReleased(b.Code));
    case BindingKind::MouseButton: {
      const auto button = static_cast<input::MouseButton>(b.Code);
      return inputs.Mouse && (pressed ? inputs.Mouse->IsMouseButtonJustPressed(button)
                                      : inputs.Mouse->IsMouseButtonJustReleased(button));
    }
    case BindingKind::PadButton: {
      const auto button = static_cast<input::PadButton>(b.Code);
      return inputs.Pads && (pressed ? inputs.Pads->IsPadButtonJustPressed(b.Pad, button)
                                     : inputs.Pads->IsPadButtonJustReleased(b.Pad, button));
    }
    case BindingKind::PadAxis:
      // For a press this means down now and not before; for a release, up now and down before. An
      // unchanged axis fails one of the two tests.
      return bindingDown(action, b) == pressed && (action.axisWasDown[i] != 0) != pressed;
  }
  return false;
}

// The action counts as one button made of all its bindings. With W held and the up arrow newly
// pressed on the same action, the arrow has an edge but W was held through, so the result is
// false.
bool ActionMap::IsJustPressed(ActionId action) const noexcept {
  const Action* a = get(action);
  if (a == nullptr) {
    return false;
  }
  // Most reads find no edge at all: one look per binding.
  std::size_t i = 0;
  while (i < a->bindings.size() && !bindingEdge(*a, i, true)) {
    ++i;
  }
  if (i == a->bindings.size()) {
    return false;
  }
  for (std::size_t j = 0; j < a->bindings.size(); ++j) {
    if (j != i && read(*a, j).heldThrough) {
      return false;  // the action never went up
    }
  }
  return true;
}

// Needs a release on some binding and no binding held through. If one binding goes up while
// another goes down and stays down, the action passes from one to the other and this is false. A
// binding that went both down and up between Updates still reports its release, even if the action
// is down now.
bool ActionMap::IsJustReleased(ActionId action) const noexcept {
  const Action* a = get(action);
  if (a == nullptr) {
    return false;
  }
  std::size_t i = 0;
  while (i < a->bindings.size() && !bindingEdge(*a, i, false)) {
    ++i;
  }
  if (i == a->bindings.size()) {
    return false;
  }
  bool down = false;
  bool tapped = false;  // one binding went up and down again since the last Update
  for (std::size_t j = 0; j < a->bindings.size(); ++j) {
    const Reading r = read(*a, j);
    if (r.heldThrough) {
      return false;
    }
    down = down || r.down;
    tapped = tapped || (r.pressed && r.released);
  }
  return !down || tapped;
}

// The strongest binding counts, and a held key or button gives 1, which ends the loop. The press
// point plays no part: an axis at 0.2 gives 0.2 even where IsDown is false. Starting from 0
// discards pushes the other way.
double ActionMap::GetStrength(ActionId action) const noexcept {
  const Action* a = get(action);
  if (a == nullptr) {
    return 0;
  }
  double strength = 0;
  for (std::size_t i = 0; i < a->bindings.size() && strength < 1; ++i) {
    const Binding& b = a->bindings[i];
    if (b.Kind == BindingKind::PadAxis) {
      if (inputs.Pads) {
        const double v =
            inputs.Pads->GetPadAxis(b.Pad, static_cast<input::PadAxis>(b.Code)) * b.Direction;
        strength = std::fmax(strength, std::fmin(v, 1.0));
      }
    } else if (bindingDown(*a, b)) {
      strength = 1;
    }
  }
  return strength;
}

core::Vector2 ActionMap::GetVector(ActionId left, ActionId right, ActionId up,
                                   ActionId down) const noexcept {
  core::Vector2 v{GetStrength(right) - GetStrength(left), GetStrength(down) - GetStrength(up)};
  const double length = std::hypot(v.X, v.Y);
  // Only longer vectors are scaled, so diagonals are no faster than straight moves: (1, 1) has
  // length 1.41 and becomes about (0.71, 0.71), while (0.3, 0.4) keeps its length of 0.5. The test
  // also rules out dividing by zero.
  if (length > 1) {
    v = {v.X / length, v.Y / length};
  }
  return v;
}

void ActionMap::placeBinding(Action& action, std::size_t slot, const Binding& binding) {
  auto& list = action.bindings;
  if (slot < list.size()) {
    list[slot] = binding;
    // Bound elsewhere already: that place goes, so nothing is bound twice.
    for (std::size_t i = list.size(); i-- > 0;) {
      // Walking from the back keeps the unvisited indexes right after an erase. Putting A in slot
      // 2 of {A, B, C} gives {A, B, A} and then {B, A}, so the new binding can end up one place
      // earlier.
      if (i != slot && list[i] == binding) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  } else if (std::find(list.begin(), list.end(), binding) == list.end()) {
    list.push_back(binding);
  }
  // Entries may have shifted, so the stored states no longer match and all start again at 0. Until
  // the next Update stores them, an axis already past its point reads as just pressed.
  action.axisWasDown.assign(list.size(), 0);
}

// A bad id cancels a rebind in progress, and a good one replaces it. A slot past the end of the
// list means the captured input is appended.
void ActionMap::StartRebind(ActionId action, std::size_t slot) {
  if (action >= actions.size()) {
    CancelRebind();
    return;
  }
  rebinding = action;
  rebindSlot = slot;
  rebindArmed = false;
}

void ActionMap::captureRebind() {
  if (rebinding == NoAction) {
    return;
  }
  if (!rebindArmed) {
    // What started the rebind (Enter on a menu) is still just pressed now.
    rebindArmed = true;
    // Enter pressed in one frame starts the rebind, the next Update just arms it, and the Update
    // after that is the first to take an input.
    return;
  }
  Binding found{};
  const bool have =
      (inputs.Keys && FirstKeyPressed(*inputs.Keys, found)) ||
      (inputs.Mouse && FirstMouseButtonPressed(*inputs.Mouse, found)) ||
      (inputs.Pads && FirstPadInput(*inputs.Pads, actions[rebinding].pressPoint, found));
  if (have) {
    // The index is in range because StartRebind checked it and actions are not removed. With no
    // input found, the rebind stays pending for the next Update.
    placeBinding(actions[rebinding], rebindSlot, found);
    rebinding = NoAction;
  }
}

bool ActionMap::IsKeyDown(input::Key key) { return inputs.Keys && inputs.Keys->IsKeyDown(key); }

bool ActionMap::IsKeyJustPressed(input::Key key) {
  return inputs.Keys && inputs.Keys->IsKeyJustPressed(key);
}

bool ActionMap::IsKeyJustReleased(input::Key key) {
  return inputs.Keys && inputs.Keys->IsKeyJustReleased(key);
}

// The capture must come before the devices update, while this frame's edges can still be read. The
// mouse is not updated here, and an error from the keyboard returns before the pads get their
// turn.
core::Error ActionMap::Update() {
  captureRebind();
  for (Action& a : actions) {
    for (std::size_t i = 0; i < a.bindings.size(); ++i) {
      if (a.bindings[i].Kind == BindingKind::PadAxis) {
        // Stored before the pads update, so later queries compare new readings with old ones;
        // stored afterwards, both would agree and no axis edge would show. Coming after the
        // capture, it also marks a stick just bound as already down, so the push that chose it is
        // not a press.
        a.axisWasDown[i] = bindingDown(a, a.bindings[i]) ? 1 : 0;
      }
    }
  }
  if (inputs.Keys) {
    if (core::Error err = inputs.Keys->Update()) {
      return err;
    }
  }
  if (inputs.Pads) {
    if (core::Error err = inputs.Pads->Update()) {
      return err;
    }
  }
  return core::NoError();
}

// Actions without bindings are written too, as empty lists, so an action the player cleared is
// still cleared after loading.
std::string ActionMap::SaveBindingsToString() const {
  std::vector<detail::NamedBindings> all;
  all.reserve(actions.size());
  for (const Action& a : actions) {
    all.push_back({a.name, a.bindings});
  }
  return detail::WriteBindings(all);
}

core::Error ActionMap::LoadBindingsFromString(std::string_view text) {
  std::vector<detail::NamedBindings> loaded;
  if (core::Error why = detail::ParseBindings(text, loaded)) {
    return why;
  }
  // Every name is checked before anything changes.
  std::vector<ActionId> ids;
  ids.reserve(loaded.size());
  for (const detail::NamedBindings& entry : loaded) {
    const ActionId id = Find(entry.name);
    if (id == NoAction) {
      return core::Error("unknown action \"" + entry.name + "\"");
    }
    ids.push_back(id);
  }
  // Actions the text does not mention keep their present bindings. SetBindings has nothing to
  // refuse here, since the ids came from Find and the parser checked every range.
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    (void)SetBindings(ids[i], std::move(loaded[i].bindings));
  }
  // A pending rebind aims at a slot of a list that may just have been replaced.
  CancelRebind();
  return core::NoError();
}

core::Error ActionMap::SaveBindings(const std::string& path) const {
  // The text goes to a temporary file that is then renamed over the target, so a failed write
  // leaves the earlier bindings file in place.
  if (core::Error why = detail::WriteFileWhole(path, SaveBindingsToString())) {
    return core::Error("Failed to save bindings: " + why.Message());
  }
  return core::NoError();
}

core::Error ActionMap::LoadBindings(const std::string& path) {
  std::string text;
  if (core::Error why = detail::ReadBindingsFile(path, text)) {
    return core::Error("Failed to load bindings: " + why.Message());
  }
  // A failure here leaves all bindings unchanged. The parser's messages do not name the file, so
  // the path is added below.
  if (core::Error err = LoadBindingsFromString(text)) {
    return core::Error("Failed to load bindings: '" + path + "': " + err.Message());
  }
  return core::NoError();
}

std::shared_ptr<ActionMap> NewActionMap(ActionInputs inputs) {
  return std::make_shared<ActionMap>(std::move(inputs));
}

}  // namespace sapling::actions
