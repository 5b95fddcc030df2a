/*
 * Holds the zoom and offset of a 2D camera anchored at the middle, {0.5, 0.5}; each setter stores
 * its value before calling Changed(), so that call already sees the new state.
 */
#include "sapling/rendering/centered_camera2d.hpp"

namespace sapling::rendering {

Camera2DModifiers CenteredCamera2D::GetModifiers() { return Camera2DModifiers{zoom, offset}; }

core::Vector2 CenteredCamera2D::GetAnchor() { return {0.5, 0.5}; }

core::Vector2 CenteredCamera2D::GetOffset() { return offset; }

double CenteredCamera2D::GetZoom() { return zoom; }

void CenteredCamera2D::SetOffset(core::Vector2 value) {
  offset = value;
  Changed();
}

void CenteredCamera2D::SetZoom(double value) {
  zoom = value;
  Changed();
}

std::shared_ptr<Camera2D> NewCenteredCamera() { return std::make_shared<CenteredCamera2D>(); }

}  // namespace sapling::rendering
