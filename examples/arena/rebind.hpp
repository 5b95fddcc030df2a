// The arena's rebinding screen, apart from its looks: which action is
// chosen, whether it waits for an input, and the lines it shows. The
// action map does the capturing; the screen only starts and stops it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <sapling/sapling.hpp>

namespace arena {

// A binding as a player reads it: "W", "Left", "Mouse 1", "Pad A",
// "Pad left stick left".
[[nodiscard]] std::string BindingName(const sapling::actions::Binding& binding);

// What the screen's navigation did in one frame: moves, choices and leaving,
// as the keys (or a click) gave them.
struct MenuInput {
  bool Up = false;
  bool Down = false;
  bool Choose = false;
  bool Leave = false;
  // A row clicked, or -1.
  int Clicked = -1;
};

enum class MenuResult {
  None,
  Bound,   // a new binding has just been taken: save the map now
  Closed,  // the screen has just closed
};

class RebindMenu {
 public:
  // The actions listed, in order; each row rebinds its action's first
  // binding (the one shown), keeping the others.
  RebindMenu(std::shared_ptr<sapling::actions::ActionMap> map,
             std::vector<sapling::actions::ActionId> rows);

  void Open();
  [[nodiscard]] bool IsOpen() const noexcept { return open; }
  // True while the chosen row waits for its new input.
  [[nodiscard]] bool IsWaiting() const noexcept { return waiting; }
  [[nodiscard]] std::size_t GetSelected() const noexcept { return selected; }
  [[nodiscard]] std::size_t GetRowCount() const noexcept { return rows.size(); }

  // One frame, before the map's own Update (which takes the input a rebind
  // waits for). While a row waits, Leave cancels the wait and the rest is
  // ignored: the key pressed is the new binding, not a move.
  [[nodiscard]] MenuResult Step(const MenuInput& input);

  // Row `row`'s two columns into `name` ("UP", "AIM LEFT") and `bound`
  // ("W", or "press a key or button" while it waits), reusing their room.
  void Line(std::size_t row, std::string& name, std::string& bound) const;

 private:
  std::shared_ptr<sapling::actions::ActionMap> map;
  std::vector<sapling::actions::ActionId> rows;
  std::size_t selected = 0;
  bool open = false;
  bool waiting = false;
};

}  // namespace arena
