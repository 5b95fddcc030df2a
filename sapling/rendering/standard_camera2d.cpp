/*
 * Keeps a 2D camera's zoom and offset and hands both out together through GetModifiers(); the
 * setters assign first and call Changed() after, so it never runs on the old value.
 */
#include "sapling/rendering/standard_camera2d.hpp"

namespace sapling::rendering {

Camera2DModifiers StandardCamera2D::GetModifiers() { return Camera2DModifiers{zoom, offset}; }

core::Vector2 StandardCamera2D::GetOffset() { return offset; }

double StandardCamera2D::GetZoom() { return zoom; }

void StandardCamera2D::SetOffset(core::Vector2 value) {
  offset = value;
  Changed();
}

void StandardCamera2D::SetZoom(double value) {
  zoom = value;
  Changed();
}

std::shared_ptr<Camera2D> NewStandardCamera() { return std::make_shared<StandardCamera2D>(); }

}  // namespace sapling::rendering
