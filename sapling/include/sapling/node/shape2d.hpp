#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::node {

enum class ShapeKind : std::uint8_t {
  Rect,     // Size, with Position its top-left corner; turns about its center, as a sprite does
  Circle,   // Radius, about Position
  Line,     // from Position to Position + End, Thickness wide; turns about Position
  Polygon,  // Points, relative to Position and turned about it; convex
};

// A Node2D that draws one shape through the renderer's shape calls, placed by
// its global position and Rotation. It takes its place in the draw pass as a
// sprite does: its children and draw callbacks draw first, under it; ZIndex
// orders it against sprites and other shapes in its layer; under a
// ScreenLayer it draws in window pixels, elsewhere through the camera; a
// paused shape still draws. An invisible shape draws nothing, children
// included. Values the renderer cannot draw (sizes not above 0, a polygon
// that is not convex, numbers that are not finite) draw nothing, without an
// error or a log line.
class Shape2D : public Node2D {
  // First, so the draw pass finds it on the line after the node part.
  bool visible = true;

 public:
  Shape2D() = default;

  ShapeKind Kind = ShapeKind::Rect;
  rendering::Color Color;  // opaque white; A fades it
  rendering::BlendMode Blend = rendering::BlendMode::Blend;
  bool Filled = true;                 // false: the outline only (a line is always drawn)
  double Thickness = 1;               // a line's width and an outline's, in world units
  core::Vector2 Size;                 // Rect
  double Radius = 0;                  // Circle
  core::Vector2 End;                  // Line
  std::vector<core::Vector2> Points;  // Polygon

  // Nothing when invisible; otherwise the children, the draw callbacks, then
  // the shape.
  [[nodiscard]] core::Error Draw(rendering::Renderer2D& renderer) override;
  // The shape alone, as Draw's last step draws it.
  [[nodiscard]] core::Error DrawShape(rendering::Renderer2D& renderer) const;

  void SetVisible(bool value) noexcept { visible = value; }
  [[nodiscard]] bool IsVisible() const noexcept { return visible; }

 private:
  friend class detail::TreePasses;  // its walks read `visible` without a call
};

// New, detached, visible shapes at (0, 0), filled, in `color`.
[[nodiscard]] std::shared_ptr<Shape2D> NewRectShape2D(core::Vector2 size,
                                                      rendering::Color color = {});
[[nodiscard]] std::shared_ptr<Shape2D> NewCircleShape2D(double radius, rendering::Color color = {});
[[nodiscard]] std::shared_ptr<Shape2D> NewLineShape2D(core::Vector2 end, double width,
                                                      rendering::Color color = {});
[[nodiscard]] std::shared_ptr<Shape2D> NewPolygonShape2D(std::vector<core::Vector2> points,
                                                         rendering::Color color = {});

}  // namespace sapling::node
