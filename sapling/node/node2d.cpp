#include "sapling/node/node2d.hpp"

#include <vector>

#include "node/node_pool.hpp"

namespace sapling::node {

core::Vector2 Node2D::deepGlobalPosition() const noexcept {
  // The chain from this node up, then summed from its top down, the order
  // the recursive rule adds in. Kept per thread: no allocation once the
  // deepest chain has been seen.
  thread_local std::vector<const Node2D*> chain;
  chain.clear();
  for (const Node2D* node = this; node != nullptr; node = node->positionedParent()) {
    chain.push_back(node);
  }
  core::Vector2 sum = chain.back()->Position;
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    sum = sum.Add(chain[i]->Position);
  }
  return sum;
}

std::shared_ptr<Node2D> NewNode2D() { return detail::MakeNode<Node2D>(); }

}  // namespace sapling::node
