#pragma once

#include <cstdint>

namespace sapling::input {

// A mouse button, numbered as SDL numbers them (1 left, 2 middle, 3 right,
// 4 and 5 the side buttons).
using MouseButton = std::uint8_t;

// Mouse buttons with the keyboard's edge rule; advanced by whatever tracks
// the events (the mouse has no Update of its own here).
class Mouse {
 public:
  virtual ~Mouse();

  [[nodiscard]] virtual bool IsMouseButtonDown(MouseButton button) const noexcept = 0;
  [[nodiscard]] virtual bool IsMouseButtonJustPressed(MouseButton button) const noexcept = 0;
  [[nodiscard]] virtual bool IsMouseButtonJustReleased(MouseButton button) const noexcept = 0;

 protected:
  Mouse() = default;
  Mouse(const Mouse&) = default;
  Mouse& operator=(const Mouse&) = default;
};

}  // namespace sapling::input
