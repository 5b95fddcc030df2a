#include "sapling/rendering/scaling.hpp"

#include <algorithm>
#include <cmath>

namespace sapling::rendering {

namespace {

// Centers `inner` pixels in `outer`, an odd pixel left over going to the far
// side, as a whole pixel.
double Center(std::int32_t outer, std::int32_t inner) noexcept {
  const std::int64_t left = (static_cast<std::int64_t>(outer) - inner) / 2;
  return static_cast<double>(left);
}

}  // namespace

ScaleLayout LayoutPlain(std::int32_t pixelW, std::int32_t pixelH) noexcept {
  ScaleLayout layout;
  layout.Area = {0, 0, std::max(pixelW, 0), std::max(pixelH, 0)};
  return layout;
}

ScaleLayout LayoutLogical(std::int32_t logicalW, std::int32_t logicalH, std::int32_t pixelW,
                          std::int32_t pixelH, ScaleMode mode) noexcept {
  ScaleLayout layout;
  if (logicalW <= 0 || logicalH <= 0 || pixelW <= 0 || pixelH <= 0) {
    layout.Scale = {0, 0};
    return layout;
  }
  const double sx = static_cast<double>(pixelW) / logicalW;
  const double sy = static_cast<double>(pixelH) / logicalH;
  if (mode == ScaleMode::Stretch) {
    layout.Scale = {sx, sy};
    layout.Area = {0, 0, pixelW, pixelH};
    return layout;
  }
  double s = std::min(sx, sy);
  if (mode == ScaleMode::Integer && s >= 1) {
    s = std::floor(s);
  }
  // The axis that sets the scale fills the output; the other is truncated as
  // PlaceRect truncates a scene-sized rectangle at (0, 0).
  const std::int32_t w = s == sx ? pixelW : std::min(pixelW, ToPixel(logicalW * s));
  const std::int32_t h = s == sy ? pixelH : std::min(pixelH, ToPixel(logicalH * s));
  layout.Scale = {s, s};
  layout.Origin = {Center(pixelW, w), Center(pixelH, h)};
  layout.Area = {ToPixel(layout.Origin.X), ToPixel(layout.Origin.Y), w, h};
  return layout;
}

void ApplyLayout(View& view, const ScaleLayout& layout, std::int32_t logicalW,
                 std::int32_t logicalH) noexcept {
  view.Scale = layout.Scale;
  view.Origin = layout.Origin;
  view.OutputSize = {static_cast<double>(logicalW), static_cast<double>(logicalH)};
}

core::Vector2 PointToPixel(core::Vector2 point, std::int32_t windowW, std::int32_t windowH,
                           std::int32_t pixelW, std::int32_t pixelH) noexcept {
  if (windowW <= 0 || windowH <= 0 || pixelW <= 0 || pixelH <= 0) {
    return point;
  }
  // The ratio first: with equal sizes it is exactly 1 and the point unchanged.
  const double rx = static_cast<double>(pixelW) / windowW;
  const double ry = static_cast<double>(pixelH) / windowH;
  return {point.X * rx, point.Y * ry};
}

bool Contains(const PixelRect& area, core::Vector2 pixel) noexcept {
  const double left = area.X;
  const double top = area.Y;
  return pixel.X >= left && pixel.Y >= top && pixel.X < left + area.W && pixel.Y < top + area.H;
}

int Bars(const PixelRect& area, std::int32_t pixelW, std::int32_t pixelH,
         std::array<PixelRect, 4>& out) noexcept {
  if (pixelW <= 0 || pixelH <= 0) {
    return 0;
  }
  // Clamped to the output first, in 64 bits, so a stray area can't overflow.
  const auto clampTo = [](std::int64_t v, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, hi));
  };
  const std::int32_t left = clampTo(area.X, pixelW);
  const std::int32_t top = clampTo(area.Y, pixelH);
  const std::int32_t right = std::max(left, clampTo(std::int64_t{area.X} + area.W, pixelW));
  const std::int32_t bottom = std::max(top, clampTo(std::int64_t{area.Y} + area.H, pixelH));
  int n = 0;
  if (top > 0) {
    out[n++] = {0, 0, pixelW, top};
  }
  if (bottom < pixelH) {
    out[n++] = {0, bottom, pixelW, pixelH - bottom};
  }
  if (left > 0 && bottom > top) {
    out[n++] = {0, top, left, bottom - top};
  }
  if (right < pixelW && bottom > top) {
    out[n++] = {right, top, pixelW - right, bottom - top};
  }
  return n;
}

}  // namespace sapling::rendering
