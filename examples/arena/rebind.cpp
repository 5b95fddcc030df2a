/*
 * Lets the player pick an action and give it a new input. Open starts the menu, and Step moves the
 * selection or starts a rebind on the shared action map. The map itself catches the input, and a
 * later Step learns of it by asking whether the rebind is still running. Line and BindingName turn
 * this state into text.
 */
#include "rebind.hpp"

#include <SDL.h>

#include <cctype>
#include <utility>

namespace arena {

namespace actions = sapling::actions;
namespace input = sapling::input;

std::string BindingName(const actions::Binding& binding) {
  switch (binding.Kind) {
    case actions::BindingKind::Key: {
      const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(binding.Code));
      return name != nullptr && *name != '\0' ? std::string(name)
                                              : "Key " + std::to_string(binding.Code);
    }
    case actions::BindingKind::MouseButton:
      return "Mouse " + std::to_string(binding.Code);
    case actions::BindingKind::PadButton: {
      const char* name =
          SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(binding.Code));
      // The to_string temporary lives until the whole expression ends, so its c_str is still valid
      // while it is appended.
      return std::string("Pad ") + (name != nullptr ? name : std::to_string(binding.Code).c_str());
    }
    case actions::BindingKind::PadAxis: {
      const char* name =
          SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(binding.Code));
      return std::string("Pad ") + (name != nullptr ? name : std::to_string(binding.Code).c_str()) +
             (binding.Direction < 0 ? " -" : " +");
    }
  }
  return "?";
}

RebindMenu::RebindMenu(std::shared_ptr<actions::ActionMap> actionMap,
                       std::vector<actions::ActionId> shownRows)
    : map(std::move(actionMap)), rows(std::move(shownRows)) {}

// The selection is kept, so the menu reopens on the row last used.
void RebindMenu::Open() {
  open = true;
  waiting = false;
}

MenuResult RebindMenu::Step(const MenuInput& in) {
  if (!open) {
    return MenuResult::None;
  }
  if (waiting) {
    // Asked before Leave, so a finished rebind is reported as Bound even if Escape comes in the
    // same step.
    if (!map->IsRebinding()) {
      waiting = false;  // the map took the input
      return MenuResult::Bound;
    }
    if (in.Leave) {
      // Before the map's Update sees the key: Escape cancels, it binds nothing.
      map->CancelRebind();
      waiting = false;
    }
    return MenuResult::None;
  }
  if (in.Leave) {
    open = false;
    return MenuResult::Closed;
  }
  // Guards the remainders below against dividing by zero.
  if (rows.empty()) {
    return MenuResult::None;
  }
  if (in.Up) {
    // Adding the size first keeps the unsigned index from wrapping below 0: with seven rows, 0
    // goes to 6.
    selected = (selected + rows.size() - 1) % rows.size();
  }
  if (in.Down) {
    selected = (selected + 1) % rows.size();
  }
  // A click off the rows chooses nothing.
  const bool clicked = in.Clicked >= 0 && static_cast<std::size_t>(in.Clicked) < rows.size();
  if (clicked) {
    selected = static_cast<std::size_t>(in.Clicked);
  }
  if (in.Choose || clicked) {
    map->StartRebind(rows[selected], 0);  // in place of the first binding
    waiting = true;
  }
  return MenuResult::None;
}

void RebindMenu::Line(std::size_t row, std::string& name, std::string& bound) const {
  name.clear();
  bound.clear();
  if (row >= rows.size()) {
    return;
  }
  for (const char c : map->GetName(rows[row])) {
    // Turns a name such as move_up into MOVE UP; without the unsigned char cast, a negative char
    // would be undefined in toupper.
    name.push_back(c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (waiting && row == selected) {
    bound = "press a key or button";
    return;
  }
  const auto bindings = map->GetBindings(rows[row]);
  // Shows just the first binding, the one a rebind replaces.
  bound = bindings.empty() ? std::string("(none)") : BindingName(bindings.front());
}

}  // namespace arena
