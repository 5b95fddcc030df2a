/*
 * Converts points between world and window coordinates, and rectangles to whole window pixels. The
 * camera's offset, zoom and anchor apply first, then the view's scale and origin; a screen-space
 * view skips the camera step but keeps the second.
 */
#include "sapling/rendering/camera_transform.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sapling::rendering {

namespace {

// The distance between two converted edges, saturated like ToPixel itself.
std::int32_t Span(std::int32_t from, std::int32_t to) noexcept {
  // Subtracting in 64 bits avoids signed overflow: from -2000000000 to 2000000000 is 4000000000,
  // which is then held to 2147483647.
  const std::int64_t span = static_cast<std::int64_t>(to) - from;
  if (span > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (span < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(span);
}

}  // namespace

core::Vector2 WorldToWindow(core::Vector2 world, const View& view) noexcept {
  core::Vector2 screen = world;
  if (!view.ScreenSpace) {
    const Camera2DModifiers& m = view.Camera;
    // With world X 30, offset 10, zoom 2, anchor 0.5 and output width 800, this gives 20 * 2 + 400
    // = 440.
    screen = {(world.X - m.Offset.X) * m.Zoom + view.Anchor.X * view.OutputSize.X,
              (world.Y - m.Offset.Y) * m.Zoom + view.Anchor.Y * view.OutputSize.Y};
  }
  // x * 1 + 0 is x itself, so without a logical size nothing moves.
  return {screen.X * view.Scale.X + view.Origin.X, screen.Y * view.Scale.Y + view.Origin.Y};
}

// Undoes WorldToWindow's steps in reverse order, so a change to one must be mirrored in the other.
// Scale, and Zoom outside screen space, must not be zero, as both are divisors.
core::Vector2 WindowToWorld(core::Vector2 window, const View& view) noexcept {
  const core::Vector2 screen{(window.X - view.Origin.X) / view.Scale.X,
                             (window.Y - view.Origin.Y) / view.Scale.Y};
  if (view.ScreenSpace) {
    return screen;
  }
  const Camera2DModifiers& m = view.Camera;
  return {m.Offset.X + (screen.X - view.Anchor.X * view.OutputSize.X) / m.Zoom,
          m.Offset.Y + (screen.Y - view.Anchor.Y * view.OutputSize.Y) / m.Zoom};
}

core::Vector2 PixelsPerUnit(const View& view) noexcept {
  const double zoom = view.ScreenSpace ? 1.0 : view.Camera.Zoom;
  return {zoom * view.Scale.X, zoom * view.Scale.Y};
}

PixelRect PlaceRect(core::Vector2 position, double w, double h, const View& view) noexcept {
  const core::Vector2 topLeft = WorldToWindow(position, view);
  const core::Vector2 bottomRight = WorldToWindow({position.X + w, position.Y + h}, view);
  const core::Vector2 ppu = PixelsPerUnit(view);
  const std::int32_t left = ToPixel(topLeft.X);
  const std::int32_t top = ToPixel(topLeft.Y);
  // Takes the larger of the converted size and the distance between converted edges, so the
  // rectangle reaches its converted far edge. If the edges convert to 10 and 13, the width is 3
  // even when the scaled w converts to 2.
  return {left, top, std::max(ToPixel(w * ppu.X), Span(left, ToPixel(bottomRight.X))),
          std::max(ToPixel(h * ppu.Y), Span(top, ToPixel(bottomRight.Y)))};
}

}  // namespace sapling::rendering
