#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture2d.hpp"

namespace sapling::node {

// A Node2D that draws one texture with its top-left corner at its global
// position, turned by its rotation. Its children draw first, under it.
//
// The drawing fields below all start at values that leave the draw exactly
// as it is without them: one whole-pixel copy of the whole texture. Setting
// any of them sends the draw through Renderer2D::DrawTexture2DEx instead,
// placed in float pixels.
//
// What the sprite draws from Region and Origin:
// - Region outside the texture is clipped to it; what is left stays where
//   it would be (a region half off the texture draws the half on it, in
//   place). A region with no area left draws nothing.
// - A zero Scale, or a value that is NaN or infinite in any field or in the
//   position or rotation, draws nothing and logs nothing: it is no error,
//   so an animation passing through it costs no line per frame.
// Transparency comes from the texture's alpha channel (a 32-bit BMP or a
// PNG with alpha) and from Tint.A; Blend says how the two combine with
// what is drawn below.
class Sprite2D : public Node2D {
 public:
  explicit Sprite2D(std::shared_ptr<rendering::Texture2D> texture);

  // The drawing fields. The draw tests them all before each copy, so they
  // share two cache lines with the position and the texture (Position,
  // Rotation, ZIndex, Region | texture, Scale, Origin, Tint and the bytes),
  // and the walk asks for both lines ahead.

  // The part of the texture drawn, in texture pixels; (0, 0, 0, 0) draws the
  // whole texture. A sprite sheet's frame, a tile of a tile set.
  core::Rect2D Region;

 private:
  std::shared_ptr<rendering::Texture2D> texture;

 public:
  // Stretch along x and y; a negative factor mirrors about the origin.
  core::Vector2 Scale{1, 1};
  // The point of the region, in texture pixels from its top-left corner,
  // placed at the node's position; the sprite scales and turns about it.
  // Unset: the position is the region's top-left corner, it scales away from
  // that corner and turns about the region's center.
  std::optional<core::Vector2> Origin;
  // Multiplies the texture's color, channel by channel; A fades it (0 is
  // invisible). Opaque white leaves it as it is.
  rendering::Color Tint;
  // How the sprite combines with what is below it.
  rendering::BlendMode Blend = rendering::BlendMode::Blend;
  // Mirror the image left to right (FlipH) or top to bottom (FlipV) within
  // its own rectangle: the sprite stays where it is.
  bool FlipH = false;
  bool FlipV = false;

 private:
  // Last of the eight bytes from Tint on, which the draw tests as one word.
  bool visible = true;

 public:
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
    if (usesDrawingFields()) {
      return drawTextureEx(renderer);
    }
    const rendering::DrawTexture2DInput input{
        texture.get(),
        texture->GetRect(),
        GetGlobalPosition(),
        Rotation,
    };
    return renderer.DrawTexture2D(input);
  }

  // Whether any drawing field is away from its default.
  // As four 16-byte blocks and without a branch: every sprite of every frame
  // asks. The blocks are Region's two halves, Scale, and the one from
  // Origin's flag to the end (Tint, Blend, the flips), with Origin's padding
  // and visibility masked out. A region of -0.0 counts as set (and still
  // draws the whole texture).
  [[nodiscard]] bool usesDrawingFields() const noexcept {
    using Block = std::uint64_t __attribute__((vector_size(16)));
    const auto load = [](const void* at) {
      Block value;
      std::memcpy(&value, at, sizeof value);
      return value;
    };
    // The builtin, not std::bit_cast: the browser toolchain's library lacks it.
    constexpr std::uint64_t kOne = __builtin_bit_cast(std::uint64_t, 1.0);
    constexpr Block kUnscaled = {kOne, kOne};
    struct Bytes {
      unsigned char at[8];
    };
    constexpr auto word = [](Bytes bytes) { return __builtin_bit_cast(std::uint64_t, bytes); };
    // Origin's flag clear, Tint opaque white, Blend and the flips zero.
    constexpr Block kTail = {0, word({{255, 255, 255, 255, 0, 0, 0, 0}})};
    constexpr Block kTailMask = {word({{255, 0, 0, 0, 0, 0, 0, 0}}),
                                 word({{255, 255, 255, 255, 255, 255, 255, 0}})};
    const Block differs = load(&Region.X) | load(&Region.W) | (load(&Scale) ^ kUnscaled) |
                          ((load(tailAt()) & kTailMask) ^ kTail);
    return (differs[0] | differs[1]) != 0;
  }
  // Where the last block begins: Origin's engaged flag, after its value
  // (sprite2d.cpp checks that Tint follows eight bytes on).
  [[nodiscard]] const unsigned char* tailAt() const noexcept {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<const unsigned char*>(&Origin) + sizeof(core::Vector2);
  }
  // The draw with the fields: the region clipped, the origin placed.
  [[nodiscard]] core::Error drawTextureEx(rendering::Renderer2D& renderer);
};

// A new, detached, visible sprite at (0, 0). A null texture is accepted.
[[nodiscard]] std::shared_ptr<Sprite2D> NewSprite2D(std::shared_ptr<rendering::Texture2D> texture);

}  // namespace sapling::node
