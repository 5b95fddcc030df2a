/*
 * Draws a node as a rectangle, circle, line or polygon, and builds nodes preset for each. Draw
 * enters the tree pass, while DrawShape makes only the node's own renderer call, picked by Kind
 * and placed at the global position.
 */
#include "sapling/node/shape2d.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "node/node_pool.hpp"
#include "node/passes.hpp"

namespace sapling::node {

core::Error Shape2D::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawShape(*this, renderer);
}

core::Error Shape2D::DrawShape(rendering::Renderer2D& renderer) const {
  const core::Vector2 at = GetGlobalPosition();
  switch (Kind) {
    case ShapeKind::Rect:
      return renderer.DrawRect(
          {{at.X, at.Y, Size.X, Size.Y}, Color, Blend, Filled, Thickness, Rotation});
    case ShapeKind::Circle:
      // A circle looks the same at every angle, so Rotation is not passed on.
      return renderer.DrawCircle({at, Radius, Color, Blend, Filled, Thickness});
    case ShapeKind::Line: {
      // The line call takes two end points and no angle, so End is turned here, from degrees. With
      // End (10, 0) and Rotation 90 the offset becomes about (0, 10), so a line at (5, 5) runs to
      // (5, 15).
      const double angle = Rotation * std::numbers::pi / 180;
      const core::Vector2 end{End.X * std::cos(angle) - End.Y * std::sin(angle),
                              End.X * std::sin(angle) + End.Y * std::cos(angle)};
      return renderer.DrawLine({at, at.Add(end), Thickness, Color, Blend});
    }
    case ShapeKind::Polygon:
      return renderer.DrawPolygon({Points, at, Rotation, Color, Blend, Filled, Thickness});
  }
  // Reached only when Kind holds none of the values above; nothing is drawn and no error is
  // reported.
  return core::NoError();
}

std::shared_ptr<Shape2D> NewRectShape2D(core::Vector2 size, rendering::Color color) {
  auto shape = detail::MakeNode<Shape2D>();
  shape->Kind = ShapeKind::Rect;
  shape->Size = size;
  shape->Color = color;
  return shape;
}

std::shared_ptr<Shape2D> NewCircleShape2D(double radius, rendering::Color color) {
  auto shape = detail::MakeNode<Shape2D>();
  shape->Kind = ShapeKind::Circle;
  shape->Radius = radius;
  shape->Color = color;
  return shape;
}

std::shared_ptr<Shape2D> NewLineShape2D(core::Vector2 end, double width, rendering::Color color) {
  auto shape = detail::MakeNode<Shape2D>();
  shape->Kind = ShapeKind::Line;
  shape->End = end;
  // DrawShape passes Thickness as the line's width.
  shape->Thickness = width;
  shape->Color = color;
  return shape;
}

std::shared_ptr<Shape2D> NewPolygonShape2D(std::vector<core::Vector2> points,
                                           rendering::Color color) {
  auto shape = detail::MakeNode<Shape2D>();
  shape->Kind = ShapeKind::Polygon;
  shape->Points = std::move(points);
  shape->Color = color;
  return shape;
}

}  // namespace sapling::node
