/*
 * Hands a screen layer's draw to the shared tree pass, and makes new layers through the pooled
 * node helper.
 */
#include "sapling/node/screen_layer.hpp"

#include "node/node_pool.hpp"
#include "node/passes.hpp"

namespace sapling::node {

core::Error ScreenLayer::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawNode(*this, renderer);
}

std::shared_ptr<ScreenLayer> NewScreenLayer() { return detail::MakeNode<ScreenLayer>(); }

}  // namespace sapling::node
