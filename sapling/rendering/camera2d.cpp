/*
 * Supplies the camera's destructor and an anchor of (0, 0).
 */
#include "sapling/rendering/camera2d.hpp"

namespace sapling::rendering {

Camera2D::~Camera2D() = default;

core::Vector2 Camera2D::GetAnchor() { return {0, 0}; }

}  // namespace sapling::rendering
