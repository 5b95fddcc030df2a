#include "sapling/rendering/render2d.hpp"

namespace sapling::rendering {

Renderer2D::~Renderer2D() = default;

core::Error Renderer2D::SetScreenSpace(bool /*on*/) {
  return core::Error("This renderer cannot draw in screen space");
}

core::Error Renderer2D::DrawRect(const DrawRectInput& /*input*/) {
  return core::Error("This renderer cannot draw rectangles");
}

core::Error Renderer2D::DrawLine(const DrawLineInput& /*input*/) {
  return core::Error("This renderer cannot draw lines");
}

core::Error Renderer2D::DrawCircle(const DrawCircleInput& /*input*/) {
  return core::Error("This renderer cannot draw circles");
}

core::Error Renderer2D::DrawPolygon(const DrawPolygonInput& /*input*/) {
  return core::Error("This renderer cannot draw polygons");
}

core::Error Renderer2D::SetClearColor(Color /*color*/) {
  return core::Error("This renderer cannot set a clear colour");
}

}  // namespace sapling::rendering
