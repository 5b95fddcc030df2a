#include "sapling/node/sprite2d.hpp"

#include <utility>

#include "node/passes.hpp"

namespace sapling::node {

Sprite2D::Sprite2D(std::shared_ptr<rendering::Texture2D> tex) : texture(std::move(tex)) {}

core::Error Sprite2D::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawSprite(*this, renderer);
}

std::shared_ptr<Sprite2D> NewSprite2D(std::shared_ptr<rendering::Texture2D> texture) {
  return std::make_shared<Sprite2D>(std::move(texture));
}

}  // namespace sapling::node
