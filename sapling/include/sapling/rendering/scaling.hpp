#pragma once

#include <array>
#include <cstdint>

#include "sapling/core/vector2.hpp"
#include "sapling/rendering/camera_transform.hpp"

namespace sapling::rendering {

// How a logical screen of a fixed size fills the output.
enum class ScaleMode : std::uint8_t {
  // The largest whole multiple that fits, centered, bars around it: pixel art
  // stays crisp. An output smaller than the logical size falls back to Fit,
  // so the whole scene stays visible.
  Integer,
  // The largest scale that fits with the aspect kept, centered, bars on two
  // sides (letterbox or pillarbox).
  Fit,
  // The whole output, each axis scaled on its own: no bars, the aspect is lost.
  Stretch,
};

// Where the logical screen lands in the output: a logical point p goes to
// the output pixel p * Scale + Origin, and Area is the output's pixels it
// covers. Everything outside Area is a bar.
struct ScaleLayout {
  core::Vector2 Scale{1, 1};
  core::Vector2 Origin;
  PixelRect Area;
};

// The layout of a logicalW x logicalH screen in a pixelW x pixelH output.
// Origin and Area are whole pixels; Area's size is the logical size times the
// scale, truncated as the draw truncates, so a scene-sized rectangle drawn at
// (0, 0) fills it exactly. A logical or output size that is not positive
// gives Scale (0, 0) and an empty Area: nothing is visible, and a point has
// no inverse (WindowToWorld then gives no finite point).
[[nodiscard]] ScaleLayout LayoutLogical(std::int32_t logicalW, std::int32_t logicalH,
                                        std::int32_t pixelW, std::int32_t pixelH,
                                        ScaleMode mode) noexcept;

// The layout without a logical size: the output as it is.
[[nodiscard]] ScaleLayout LayoutPlain(std::int32_t pixelW, std::int32_t pixelH) noexcept;

// Puts a layout into a view, so WorldToWindow and WindowToWorld go through it.
// The anchor of a centered camera is then measured on the logical screen.
void ApplyLayout(View& view, const ScaleLayout& layout, std::int32_t logicalW,
                 std::int32_t logicalH) noexcept;

// A window point (the unit of window sizes and mouse events) as an output
// pixel. The two differ on a high-DPI window: a 1280x720 window with a
// 2560x1440 output has two pixels per point. A window of no size gives the
// point unchanged.
[[nodiscard]] core::Vector2 PointToPixel(core::Vector2 point, std::int32_t windowW,
                                         std::int32_t windowH, std::int32_t pixelW,
                                         std::int32_t pixelH) noexcept;

// Whether an output pixel coordinate lies inside a rectangle (left and top
// edges in, right and bottom out).
[[nodiscard]] bool Contains(const PixelRect& area, core::Vector2 pixel) noexcept;

// The bars: the parts of a pixelW x pixelH output outside `area`, as up to
// four rectangles (top and bottom the full width, left and right between
// them). Returns how many of `out` it filled.
int Bars(const PixelRect& area, std::int32_t pixelW, std::int32_t pixelH,
         std::array<PixelRect, 4>& out) noexcept;

}  // namespace sapling::rendering
