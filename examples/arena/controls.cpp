/*
 * Binds the game's actions to keys, mouse and pad, then turns their state into one Intent per
 * call. MakeControls builds the action map and keeps the ids it hands out; ReadIntent queries the
 * map through those ids and leaves the aim to AimSource. AimSource carries state from call to
 * call, so one instance has to be passed in every time.
 */
#include "controls.hpp"

#include <cmath>
#include <utility>

namespace arena {

namespace actions = sapling::actions;
namespace input = sapling::input;
namespace sdl = sapling::sdl;

Controls MakeControls(actions::ActionInputs inputs) {
  using actions::KeyBinding;
  using actions::PadAxisBinding;
  using actions::PadButtonBinding;
  using input::PadAxis;
  using input::PadButton;
  Controls c;
  c.Map = actions::NewActionMap(std::move(inputs));
  actions::ActionMap& map = *c.Map;
  // The last argument of an axis binding picks its direction: -1 on LeftX is left, 1 is right, and
  // on LeftY -1 is up.
  c.Left = map.AddAction(
      "left", {KeyBinding(sdl::SCANCODE_A), KeyBinding(sdl::SCANCODE_LEFT),
               PadAxisBinding(PadAxis::LeftX, -1), PadButtonBinding(PadButton::DPadLeft)});
  c.Right = map.AddAction(
      "right", {KeyBinding(sdl::SCANCODE_D), KeyBinding(sdl::SCANCODE_RIGHT),
                PadAxisBinding(PadAxis::LeftX, 1), PadButtonBinding(PadButton::DPadRight)});
  c.Up = map.AddAction("up",
                       {KeyBinding(sdl::SCANCODE_W), KeyBinding(sdl::SCANCODE_UP),
                        PadAxisBinding(PadAxis::LeftY, -1), PadButtonBinding(PadButton::DPadUp)});
  c.Down = map.AddAction(
      "down", {KeyBinding(sdl::SCANCODE_S), KeyBinding(sdl::SCANCODE_DOWN),
               PadAxisBinding(PadAxis::LeftY, 1), PadButtonBinding(PadButton::DPadDown)});
  // Only the right stick is bound here, so the vector AimSource reads from these four is never
  // mixed with movement keys or the mouse.
  c.AimLeft = map.AddAction("aim_left", {PadAxisBinding(PadAxis::RightX, -1)});
  c.AimRight = map.AddAction("aim_right", {PadAxisBinding(PadAxis::RightX, 1)});
  c.AimUp = map.AddAction("aim_up", {PadAxisBinding(PadAxis::RightY, -1)});
  c.AimDown = map.AddAction("aim_down", {PadAxisBinding(PadAxis::RightY, 1)});
  c.Shoot = map.AddAction(
      "shoot",
      {actions::MouseBinding(sdl::MOUSE_BUTTON_LEFT), KeyBinding(sdl::SCANCODE_SPACE),
       PadAxisBinding(PadAxis::RightTrigger, 1), PadButtonBinding(PadButton::RightShoulder)});
  c.Restart =
      map.AddAction("restart", {KeyBinding(sdl::SCANCODE_R), PadButtonBinding(PadButton::Start)});
  c.Pause =
      map.AddAction("pause", {KeyBinding(sdl::SCANCODE_ESCAPE), PadButtonBinding(PadButton::Back)});
  c.Fullscreen = map.AddAction("fullscreen", {KeyBinding(sdl::SCANCODE_F11)});
  c.Menu = map.AddAction("controls", {KeyBinding(sdl::SCANCODE_F1)});
  return c;
}

Vec AimSource::Read(const Controls& controls, Vec pointerWindow, Vec pointerWorld, Vec player) {
  const sapling::core::Vector2 stick = controls.Map->GetVector(controls.AimLeft, controls.AimRight,
                                                               controls.AimUp, controls.AimDown);
  // The first call has no earlier pointer to compare with, so it never counts as a move. The
  // half-pixel threshold is per call, because lastPointer is replaced each time.
  const bool pointerMoved = seen && (std::abs(pointerWindow.X - lastPointer.X) > 0.5 ||
                                     std::abs(pointerWindow.Y - lastPointer.Y) > 0.5);
  lastPointer = pointerWindow;
  seen = true;
  // Tested first, so the stick wins when both move. A push of (0.2, 0.2) has length 0.28 and
  // changes nothing; (0.3, 0.1) has 0.32 and takes over.
  if (std::hypot(stick.X, stick.Y) > 0.3) {
    pad = true;
  } else if (pointerMoved) {
    pad = false;
  }
  if (pad) {
    return {stick.X, stick.Y};  // zero keeps the last aim
  }
  // An offset from the player in world units, not scaled to length 1.
  return {pointerWorld.X - player.X, pointerWorld.Y - player.Y};
}

Intent ReadIntent(const Controls& controls, AimSource& aim, Vec pointerWindow, Vec pointerWorld,
                  Vec player) {
  Intent intent;
  const sapling::core::Vector2 move =
      controls.Map->GetVector(controls.Left, controls.Right, controls.Up, controls.Down);
  intent.Move = {move.X, move.Y};
  intent.Aim = aim.Read(controls, pointerWindow, pointerWorld, player);
  // Shooting follows the held button, while restarting needs a fresh press.
  intent.Shoot = controls.Map->IsDown(controls.Shoot);
  intent.Restart = controls.Map->IsJustPressed(controls.Restart);
  return intent;
}

}  // namespace arena
