/*
 * Gives both interfaces' defaulted destructors their one out-of-line definition.
 */
#include "sapling/node/inode.hpp"

namespace sapling::node {

INode::~INode() = default;

Drawable::~Drawable() = default;

}  // namespace sapling::node
