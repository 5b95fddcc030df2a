#pragma once

#include <memory>

#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::node {

// A node whose subtree draws in window pixels, unmoved and unzoomed by any
// camera: for HUDs, menus and cursors. It is a plain node, so it ends the
// chain of positions: a Node2D child at (10, 20) is drawn 10 pixels from the
// window's left edge and 20 from its top.
//
// Layers draw in ascending Layer; the world (everything not under a screen
// layer) is layer 0, so the default Layer 1 draws above it and a negative one
// below it. Within one layer, draws sort by ZIndex and then tree order, as
// in the world; a screen layer's own draw callbacks draw in its layer at
// ZIndex 0. A screen layer inside another starts a layer of its own. Layers
// with the same number draw together, sorted as one.
//
// The renderer is switched with SetScreenSpace(true) for the draws of a
// layer and back with SetScreenSpace(false) before the next world draw and
// at the end of the pass; a renderer that cannot draw in screen space makes
// the pass return its error. Changes to Layer count from the next pass.
class ScreenLayer final : public Node {
 public:
  ScreenLayer() noexcept { markSortedDraw(); }
  ScreenLayer(const ScreenLayer&) = delete;
  ScreenLayer& operator=(const ScreenLayer&) = delete;
  ~ScreenLayer() override = default;

  int Layer = 1;

  // The draw pass over the layer's subtree, in screen space.
  [[nodiscard]] core::Error Draw(rendering::Renderer2D& renderer) override;
};

// A new, detached screen layer with Layer 1.
[[nodiscard]] std::shared_ptr<ScreenLayer> NewScreenLayer();

}  // namespace sapling::node
