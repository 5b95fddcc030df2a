#pragma once

#include <cstddef>
#include <span>

#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/rendering/color.hpp"

namespace sapling::rendering {

// Shapes are drawn through the current camera as textures are: world
// positions, sizes and widths all scale with its zoom. Every one takes a
// color (A fades it) and a blend mode. While the renderer is in screen space
// (a screen layer) they are in window pixels instead. A width or radius that
// is not above 0, a polygon that is not convex or has no area, or any value
// that is not a finite number draws nothing and is no error; nothing is
// logged, so a shape animated through such a value costs no line per frame.
// A width that would come out thinner than a pixel on screen is drawn one
// pixel wide, so thin lines never vanish when zoomed out. An outline so thick
// that a side of what it leaves inside would vanish draws the shape filled,
// each pixel once.

// A rectangle, filled or outlined, turned about its own center.
struct DrawRectInput {
  core::Rect2D Rect{};  // world position of the top-left corner (before turning), and size
  rendering::Color Color{};
  BlendMode Blend = BlendMode::Blend;
  bool Filled = true;
  double Thickness = 1;  // outline only: its width, inside the rectangle
  double Rotation = 0;   // degrees, clockwise on screen
};

// A straight line of a width, its ends cut square at From and To.
struct DrawLineInput {
  core::Vector2 From{};
  core::Vector2 To{};
  double Width = 1;
  rendering::Color Color{};
  BlendMode Blend = BlendMode::Blend;
};

// A circle, filled or outlined; its edge is made of short straight pieces,
// more of them the larger it is on screen.
struct DrawCircleInput {
  core::Vector2 Center{};
  double Radius = 0;
  rendering::Color Color{};
  BlendMode Blend = BlendMode::Blend;
  bool Filled = true;
  double Thickness = 1;  // outline only: its width, inside the circle
};

// A convex polygon, filled or outlined, its points in either winding. Points
// are relative to Origin and turned by Rotation about it, so a node can hand
// in its own points unchanged. A point repeated next to itself or lying on
// an edge between its neighbours is allowed. A polygon that is not convex
// (a dent, or edges that cross), or whose points all lie on one line, draws
// nothing: its fill would not match its outline. At most kMaxPolygonPoints
// points; more is an error, the only one a shape returns for its values.
struct DrawPolygonInput {
  static constexpr std::size_t kMaxPolygonPoints = 65536;

  std::span<const core::Vector2> Points{};  // borrowed for the length of the call
  core::Vector2 Origin{};                   // world position the points are relative to
  double Rotation = 0;                      // degrees, clockwise on screen, about Origin
  rendering::Color Color{};
  BlendMode Blend = BlendMode::Blend;
  bool Filled = true;
  double Thickness = 1;  // outline only: its width, inside the polygon
};

}  // namespace sapling::rendering
