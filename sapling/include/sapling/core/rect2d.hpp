#pragma once

#include <string>

namespace sapling::core {

// A rectangle: top-left position and size, in 64-bit floats.
struct Rect2D {
  double X = 0;
  double Y = 0;
  double W = 0;
  double H = 0;

  // "X: <x>, Y: <y>, W: <w>, H: <h>", numbers in the shortest round-trip form.
  [[nodiscard]] std::string String() const;

  friend constexpr bool operator==(const Rect2D&, const Rect2D&) noexcept = default;
};

}  // namespace sapling::core
