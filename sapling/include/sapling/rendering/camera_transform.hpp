#pragma once

#include <cstdint>

#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera2d.hpp"

namespace sapling::rendering {

// Everything a point needs to go between the world and the window: the
// camera's modifiers (zoom 1, offset (0, 0) without a camera) and anchor,
// the output size in pixels (read only by anchored cameras) and the
// screen-space switch
// (on: the camera is ignored and world units are window pixels). The draw and
// the mouse both go through it, so a click lands where the sprite was drawn.
struct View {
  Camera2DModifiers Camera;
  core::Vector2 Anchor;
  core::Vector2 OutputSize;
  bool ScreenSpace = false;
};

// A float as a pixel coordinate: truncation toward zero, NaN gives 0 and
// values beyond the 32-bit range saturate.
[[nodiscard]] std::int32_t ToPixel(double value) noexcept;

// window = (world - Offset) * Zoom + Anchor * OutputSize, in that order, so
// a camera with no anchor gives exactly (world - Offset) * Zoom.
[[nodiscard]] core::Vector2 WorldToWindow(core::Vector2 world, const View& view) noexcept;
// The inverse: Offset + (window - Anchor * OutputSize) / Zoom. A zoom of 0
// gives no finite point; callers test the result.
[[nodiscard]] core::Vector2 WindowToWorld(core::Vector2 window, const View& view) noexcept;

// Whole window pixels.
struct PixelRect {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::int32_t W = 0;
  std::int32_t H = 0;

  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Where a W x H world rectangle with its top-left corner at `position` lands:
// left and top are ToPixel of the corner's window point, the size is
// ToPixel(W * Zoom) by ToPixel(H * Zoom), widened by a pixel only where that
// would leave a gap before the edge of a rectangle laid next to it (every
// edge goes through the same conversion). So tiles meet at every zoom and
// offset, and at zoom 1 a whole texture keeps its own size.
[[nodiscard]] PixelRect PlaceRect(core::Vector2 position, double w, double h,
                                  const View& view) noexcept;

}  // namespace sapling::rendering
