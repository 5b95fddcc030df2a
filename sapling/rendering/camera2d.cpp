#include "sapling/rendering/camera2d.hpp"

namespace sapling::rendering {

Camera2D::~Camera2D() = default;

}  // namespace sapling::rendering
