#pragma once

#include <string>

namespace sapling::core {

// A 2D point or offset in 64-bit floats.
struct Vector2 {
  double X = 0;
  double Y = 0;

  // Component-wise sum.
  [[nodiscard]] constexpr Vector2 Add(const Vector2& other) const noexcept {
    return Vector2{X + other.X, Y + other.Y};
  }

  // "X: <x>, Y: <y>", numbers in the shortest round-trip form.
  [[nodiscard]] std::string String() const;

  friend constexpr bool operator==(const Vector2&, const Vector2&) noexcept = default;
};

}  // namespace sapling::core
