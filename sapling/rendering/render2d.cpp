#include "sapling/rendering/render2d.hpp"

namespace sapling::rendering {

Renderer2D::~Renderer2D() = default;

core::Error Renderer2D::SetScreenSpace(bool /*on*/) {
  return core::Error("This renderer cannot draw in screen space");
}

}  // namespace sapling::rendering
