// The arena's actions: keys and mouse or a pad, through one action map, and
// the frame's Intent read from them.
#pragma once

#include <memory>
#include <vector>

#include <sapling/sapling.hpp>

#include "rules.hpp"

namespace arena {

struct Controls {
  std::shared_ptr<sapling::actions::ActionMap> Map;
  sapling::actions::ActionId Left, Right, Up, Down;
  sapling::actions::ActionId AimLeft, AimRight, AimUp, AimDown;
  sapling::actions::ActionId Shoot, Restart, Pause;
  sapling::actions::ActionId Fullscreen, Menu;
  // The actions the rebinding screen lists, in its order.
  [[nodiscard]] std::vector<sapling::actions::ActionId> Rebindable() const {
    return {Up, Down, Left, Right, Shoot, Restart, Pause};
  }
};

// W/A/S/D and the arrows or the left stick move; the right stick aims; the
// left mouse button, Space, the right trigger or shoulder shoot; R or Start
// restarts; Escape or Back pauses; F11 goes full screen and back (Alt+Enter
// too, read apart: it is a chord); F1 opens the rebinding screen.
[[nodiscard]] Controls MakeControls(sapling::actions::ActionInputs inputs);

// Where the aim comes from: the pointer until the right stick is pushed, the
// stick until the pointer moves again.
class AimSource {
 public:
  // The pointer in window pixels (to see the hand move: its world point also
  // moves with the camera) and in the world, and the player's position.
  [[nodiscard]] Vec Read(const Controls& controls, Vec pointerWindow, Vec pointerWorld, Vec player);
  [[nodiscard]] bool UsesPad() const noexcept { return pad; }

 private:
  bool pad = false;
  bool seen = false;
  Vec lastPointer;
};

[[nodiscard]] Intent ReadIntent(const Controls& controls, AimSource& aim, Vec pointerWindow,
                                Vec pointerWorld, Vec player);

}  // namespace arena
