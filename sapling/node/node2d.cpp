#include "sapling/node/node2d.hpp"

namespace sapling::node {

std::shared_ptr<Node2D> NewNode2D() { return std::make_shared<Node2D>(); }

}  // namespace sapling::node
