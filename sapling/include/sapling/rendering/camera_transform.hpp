#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera2d.hpp"

namespace sapling::rendering {

// Everything a point needs to go between the world and the window: the
// camera's modifiers (zoom 1, offset (0, 0) without a camera) and anchor,
// the screen's size (read only by anchored cameras), the screen-space switch
// (on: the camera is ignored and world units are screen pixels), and the
// screen's place in the output. The draw and the mouse both go through it,
// so a click lands where the sprite was drawn.
//
// The screen is the output itself unless a logical size is set: then it is
// the logical screen, OutputSize is the logical size, and Scale and Origin
// place it in the output (rendering/scaling). At Scale (1, 1) and Origin
// (0, 0) every result is exactly what it is without them.
struct View {
  Camera2DModifiers Camera;
  core::Vector2 Anchor;
  core::Vector2 OutputSize;
  bool ScreenSpace = false;
  core::Vector2 Scale{1, 1};
  core::Vector2 Origin;
};

// A float as a pixel coordinate: truncation toward zero, NaN gives 0 and
// values beyond the 32-bit range saturate. Inline: every draw makes several.
[[nodiscard]] inline std::int32_t ToPixel(double value) noexcept {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr auto lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  if (value <= lo) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (value >= hi) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);
}

// screen = (world - Offset) * Zoom + Anchor * OutputSize (the world point
// itself in screen space), window = screen * Scale + Origin, in that order,
// so a camera with no anchor and no logical size gives exactly
// (world - Offset) * Zoom. "Window" here is the output, in pixels.
[[nodiscard]] core::Vector2 WorldToWindow(core::Vector2 world, const View& view) noexcept;
// The inverse: screen = (window - Origin) / Scale, then
// Offset + (screen - Anchor * OutputSize) / Zoom. A zoom or scale of 0 gives
// no finite point; callers test the result.
[[nodiscard]] core::Vector2 WindowToWorld(core::Vector2 window, const View& view) noexcept;
// Output pixels per world unit on each axis: Zoom times Scale (Scale alone
// in screen space).
[[nodiscard]] core::Vector2 PixelsPerUnit(const View& view) noexcept;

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
// ToPixel(W * ppu.X) by ToPixel(H * ppu.Y) (ppu = PixelsPerUnit), widened by a pixel only where
// that would leave a gap before the edge of a rectangle laid next to it (every edge goes through
// the same conversion). So tiles meet at every zoom and offset, and at zoom 1 a whole texture keeps
// its own size.
[[nodiscard]] PixelRect PlaceRect(core::Vector2 position, double w, double h,
                                  const View& view) noexcept;

}  // namespace sapling::rendering
