#pragma once

#include <memory>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture2d.hpp"

namespace sapling::node {

// A Node2D that draws one texture with its top-left corner at its global
// position, turned by its rotation. Its children draw first, under it.
class Sprite2D : public Node2D {
 public:
  explicit Sprite2D(std::shared_ptr<rendering::Texture2D> texture);

  // Nothing when invisible (children included); otherwise the children, the
  // draw callbacks, then the texture. A sprite without a texture draws only
  // its children and callbacks.
  [[nodiscard]] core::Error Draw(rendering::Renderer2D& renderer) override;

  void SetVisible(bool value) noexcept { visible = value; }
  [[nodiscard]] bool IsVisible() const noexcept { return visible; }

  // The texture is shared, never released by the sprite.
  [[nodiscard]] const std::shared_ptr<rendering::Texture2D>& GetTexture() const noexcept {
    return texture;
  }
  void SetTexture(std::shared_ptr<rendering::Texture2D> value) noexcept {
    texture = std::move(value);
  }

 private:
  friend class detail::TreePasses;  // its walks draw sprites without a call

  // Draw's last step, the texture alone; inline so a parent's walk can run
  // it directly for a sprite with nothing else to draw.
  [[nodiscard]] core::Error drawTexture(rendering::Renderer2D& renderer) {
    if (!texture) {
      return core::NoError();
    }
    const rendering::DrawTexture2DInput input{
        texture.get(),
        Region == core::Rect2D{} ? texture->GetRect() : Region,
        GetGlobalPosition(),
        Rotation,
    };
    return renderer.DrawTexture2D(input);
  }

  std::shared_ptr<rendering::Texture2D> texture;

 public:
  // The part of the texture drawn, in texture pixels; empty means the whole texture.
  core::Rect2D Region;

 private:
  bool visible = true;
};

// A new, detached, visible sprite at (0, 0). A null texture is accepted.
[[nodiscard]] std::shared_ptr<Sprite2D> NewSprite2D(std::shared_ptr<rendering::Texture2D> texture);

}  // namespace sapling::node
