#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sapling/core/error.hpp"

namespace sapling::input {

// A connected pad, for as long as it stays connected. Ids are never reused in
// one run: a pad unplugged and plugged back in comes back with a new one.
using PadId = std::int32_t;
// Where a call takes a pad: any connected pad (the first that says yes, or
// the axis pushed furthest).
inline constexpr PadId AnyPad = -1;

// Buttons by place on a standard pad, whatever the device prints on them
// (South is the bottom face button).
enum class PadButton : std::uint8_t {
  South,
  East,
  West,
  North,
  Back,
  Guide,
  Start,
  LeftStick,
  RightStick,
  LeftShoulder,
  RightShoulder,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  Misc1,
  Paddle1,
  Paddle2,
  Paddle3,
  Paddle4,
  Touchpad,
  Count
};

// Sticks from -1 to 1 (X positive right, Y positive down), triggers from 0 to 1.
enum class PadAxis : std::uint8_t {
  LeftX,
  LeftY,
  RightX,
  RightY,
  LeftTrigger,
  RightTrigger,
  Count
};

inline constexpr std::size_t PadButtonCount = static_cast<std::size_t>(PadButton::Count);
inline constexpr std::size_t PadAxisCount = static_cast<std::size_t>(PadAxis::Count);

// The lower-case name of a button or axis ("south", "left_trigger"), as
// binding files write it; "" for Count or anything beyond it.
[[nodiscard]] std::string_view PadButtonName(PadButton button) noexcept;
[[nodiscard]] std::string_view PadAxisName(PadAxis axis) noexcept;
// The reverse; false when the name is none of them.
[[nodiscard]] bool PadButtonFromName(std::string_view name, PadButton& out) noexcept;
[[nodiscard]] bool PadAxisFromName(std::string_view name, PadAxis& out) noexcept;

// An axis value with the dead zone taken out: |value| up to `deadZone` reads
// 0, and the rest is stretched back over 0 to 1, so a stick pushed all the
// way still reads 1. A dead zone outside [0, 1) is clamped into it.
[[nodiscard]] double ApplyDeadZone(double value, double deadZone) noexcept;

// Pads with edge detection, advanced once per frame like the keyboard: a
// button is just pressed (released) when it went down (up) between the last
// two calls of Update, and a press and release inside one frame reads as
// both. A pad that goes away lets go of everything it held, which reads as
// just released until the next Update.
class Gamepads {
 public:
  virtual ~Gamepads();

  // The pads connected now, in the order they came. The lists below are
  // views: read them again after the next pump or Update, don't keep them.
  [[nodiscard]] virtual std::span<const PadId> GetPads() const noexcept = 0;
  // Pads that came or went in the pumps since the last Update.
  [[nodiscard]] virtual std::span<const PadId> GetPadsJustConnected() const noexcept = 0;
  [[nodiscard]] virtual std::span<const PadId> GetPadsJustDisconnected() const noexcept = 0;
  [[nodiscard]] virtual bool IsPadConnected(PadId pad) const noexcept = 0;
  // The device's name; "" for a pad that isn't connected.
  [[nodiscard]] virtual std::string_view GetPadName(PadId pad) const noexcept = 0;

  [[nodiscard]] virtual bool IsPadButtonDown(PadId pad, PadButton button) const noexcept = 0;
  [[nodiscard]] virtual bool IsPadButtonJustPressed(PadId pad, PadButton button) const noexcept = 0;
  [[nodiscard]] virtual bool IsPadButtonJustReleased(PadId pad,
                                                     PadButton button) const noexcept = 0;
  // The axis through the dead zone; 0 for a pad that isn't connected.
  [[nodiscard]] virtual double GetPadAxis(PadId pad, PadAxis axis) const noexcept = 0;

  // The dead zone every axis read goes through, 0 to just under 1.
  [[nodiscard]] virtual double GetDeadZone() const noexcept = 0;
  virtual void SetDeadZone(double deadZone) noexcept = 0;

  // Shakes the pad with both motors at strengths 0 to 1 for `milliseconds`
  // (0 stops it). False, and nothing else, when the pad has no motors or
  // isn't connected.
  virtual bool Rumble(PadId pad, double low, double high, std::uint32_t milliseconds) noexcept = 0;

  // Advances one frame: the current states become the previous ones.
  [[nodiscard]] virtual core::Error Update() = 0;

 protected:
  Gamepads() = default;
  Gamepads(const Gamepads&) = default;
  Gamepads& operator=(const Gamepads&) = default;
};

}  // namespace sapling::input
