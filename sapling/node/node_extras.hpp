#pragma once

// What few nodes use, private to the library: update callbacks after the
// first, the ready and draw lists, and the strays. Here rather than in
// node.cpp so the passes run the callback lists themselves.

#include <memory>
#include <vector>

#include "node/callback_list.hpp"
#include "sapling/node/node.hpp"

namespace sapling::node {

struct Node::Extras {
  detail::CallbackList<> moreUpdates;  // update callbacks after firstUpdate
  detail::CallbackList<> onReadyMethods;
  detail::CallbackList<rendering::Renderer2D&> onDraw2dMethods;
  // Nodes taken out of our list by removeChild alone: their link still names
  // us, so they follow our processing answer and are unlinked when we go.
  std::vector<std::weak_ptr<Node>> strays;
};

}  // namespace sapling::node
