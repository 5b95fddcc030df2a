/*
 * Converts pad buttons and axes to and from their text names, and shapes axis values with a dead
 * zone. Both directions of a lookup use one table, whose index is the enum's value. A value
 * outside the table gives an empty name; an unknown name returns false and leaves `out` as it was.
 */
#include "sapling/input/gamepads.hpp"

#include <array>
#include <cmath>

namespace sapling::input {

namespace {

// The position is the enum value, so the order here must follow PadButton's.
constexpr std::array<std::string_view, PadButtonCount> kButtonNames = {
    "south",     "east",       "west",        "north",         "back",           "guide",
    "start",     "left_stick", "right_stick", "left_shoulder", "right_shoulder", "dpad_up",
    "dpad_down", "dpad_left",  "dpad_right",  "misc1",         "paddle1",        "paddle2",
    "paddle3",   "paddle4",    "touchpad"};
constexpr std::array<std::string_view, PadAxisCount> kAxisNames = {
    "left_x", "left_y", "right_x", "right_y", "left_trigger", "right_trigger"};

}  // namespace

Gamepads::~Gamepads() = default;

std::string_view PadButtonName(PadButton button) noexcept {
  const auto i = static_cast<std::size_t>(button);
  return i < kButtonNames.size() ? kButtonNames[i] : std::string_view{};
}

std::string_view PadAxisName(PadAxis axis) noexcept {
  const auto i = static_cast<std::size_t>(axis);
  return i < kAxisNames.size() ? kAxisNames[i] : std::string_view{};
}

bool PadButtonFromName(std::string_view name, PadButton& out) noexcept {
  for (std::size_t i = 0; i < kButtonNames.size(); ++i) {
    if (kButtonNames[i] == name) {
      out = static_cast<PadButton>(i);
      return true;
    }
  }
  return false;
}

bool PadAxisFromName(std::string_view name, PadAxis& out) noexcept {
  for (std::size_t i = 0; i < kAxisNames.size(); ++i) {
    if (kAxisNames[i] == name) {
      out = static_cast<PadAxis>(i);
      return true;
    }
  }
  return false;
}

double ApplyDeadZone(double value, double deadZone) noexcept {
  if (std::isnan(value)) {
    return 0;
  }
  if (!(deadZone >= 0)) {  // NaN too
    deadZone = 0;
  }
  // Keeps the divisor below at 0.01 or more.
  if (deadZone > 0.99) {
    deadZone = 0.99;
  }
  const double magnitude = std::fabs(value);
  if (magnitude <= deadZone) {
    return 0;
  }
  // Rescales so output starts from 0 at the zone's edge instead of jumping: -0.6 with a zone of
  // 0.2 gives 0.4 / 0.8, so -0.5.
  const double scaled = std::fmin((magnitude - deadZone) / (1 - deadZone), 1.0);
  return value < 0 ? -scaled : scaled;
}

}  // namespace sapling::input
