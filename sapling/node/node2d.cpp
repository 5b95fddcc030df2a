#include "sapling/node/node2d.hpp"

namespace sapling::node {

core::Vector2 Node2D::GetGlobalPosition() const noexcept {
  // Summed from the top down, so the result matches parent-global + Position
  // to the last bit.
  const Node2D* const parent = positionedParent();
  return parent != nullptr ? parent->GetGlobalPosition().Add(Position) : Position;
}

std::shared_ptr<Node2D> NewNode2D() { return std::make_shared<Node2D>(); }

}  // namespace sapling::node
