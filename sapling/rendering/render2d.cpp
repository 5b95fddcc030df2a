#include "sapling/rendering/render2d.hpp"

namespace sapling::rendering {

Renderer2D::~Renderer2D() = default;

}  // namespace sapling::rendering
