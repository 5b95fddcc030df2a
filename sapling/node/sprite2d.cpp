#include "sapling/node/sprite2d.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "node/node_pool.hpp"
#include "node/passes.hpp"
#include "sapling/rendering/camera_transform.hpp"

namespace sapling::node {

// The draw reads the node's first line and the sprite's two (its walk asks
// for exactly those ahead); a field added past them costs every draw a line.
static_assert(sizeof(Sprite2D) <= std::size_t{4} * 64, "a sprite's fields outgrew their two lines");

Sprite2D::Sprite2D(std::shared_ptr<rendering::Texture2D> tex) : texture(std::move(tex)) {
  // usesDrawingFields reads these as blocks: Region's and Scale's parts in a
  // row, and the sixteen bytes from Origin's flag to visible.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  static_assert(offsetof(Sprite2D, Region.W) == offsetof(Sprite2D, Region.X) + 16);
  static_assert(offsetof(Sprite2D, Region.H) == offsetof(Sprite2D, Region.X) + 24);
  static_assert(offsetof(Sprite2D, Scale.Y) == offsetof(Sprite2D, Scale.X) + 8);
  static_assert(offsetof(Sprite2D, Blend) == offsetof(Sprite2D, Tint) + 4);
  static_assert(offsetof(Sprite2D, FlipH) == offsetof(Sprite2D, Tint) + 5);
  static_assert(offsetof(Sprite2D, FlipV) == offsetof(Sprite2D, Tint) + 6);
  static_assert(offsetof(Sprite2D, visible) == offsetof(Sprite2D, Tint) + 7);
  static_assert(sizeof(rendering::Color) == 4 && sizeof(rendering::BlendMode) == 1);
  // Origin's flag is its last byte but padding, eight before Tint.
  static_assert(offsetof(Sprite2D, Tint) == offsetof(Sprite2D, Origin) + sizeof(Origin));
  static_assert(sizeof(Origin) == sizeof(core::Vector2) + 8);
#pragma GCC diagnostic pop
}

core::Error Sprite2D::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawSprite(*this, renderer);
}

core::Error Sprite2D::drawTextureEx(rendering::Renderer2D& renderer) {
  const core::Rect2D whole = texture->GetRect();
  const bool entire = Region.X == 0 && Region.Y == 0 && Region.W == 0 && Region.H == 0;
  const core::Rect2D region = entire ? whole : Region;
  // An infinite region would clip to the whole texture; like every other
  // value that is not finite, it draws nothing instead.
  if (!std::isfinite(region.X) || !std::isfinite(region.Y) || !std::isfinite(region.W) ||
      !std::isfinite(region.H)) {
    return core::NoError();
  }
  const double left = std::max(region.X, whole.X);
  const double top = std::max(region.Y, whole.Y);
  const double right = std::min(region.X + region.W, whole.X + whole.W);
  const double bottom = std::min(region.Y + region.H, whole.Y + whole.H);
  // Written so that NaN fails too.
  if (!(right > left && bottom > top) || !std::isfinite(right - left) ||
      !std::isfinite(bottom - top)) {
    return core::NoError();
  }
  const double w = right - left;
  const double h = bottom - top;
  // Where the drawn part sits in the region as shown: a flip shows the
  // texture's far side first.
  const double shiftX = FlipH ? region.X + region.W - right : left - region.X;
  const double shiftY = FlipV ? region.Y + region.H - bottom : top - region.Y;
  // Unset origin: today's rule, the corner placed and the turn about the
  // middle in whole source pixels, as the plain draw does it.
  const core::Vector2 origin = Origin.value_or(core::Vector2{0, 0});
  const core::Vector2 pivot =
      Origin ? *Origin
             : core::Vector2{std::trunc(static_cast<double>(rendering::ToPixel(region.W)) / 2),
                             std::trunc(static_cast<double>(rendering::ToPixel(region.H)) / 2)};
  rendering::DrawTexture2DExInput input;
  input.Texture = texture.get();
  input.Rect = {left, top, w, h};
  input.Position = GetGlobalPosition();
  input.Origin = {origin.X - shiftX, origin.Y - shiftY};
  input.Pivot = {pivot.X - shiftX, pivot.Y - shiftY};
  input.Scale = Scale;
  input.Rotation = Rotation;
  input.FlipH = FlipH;
  input.FlipV = FlipV;
  input.Tint = Tint;
  input.Blend = Blend;
  return renderer.DrawTexture2DEx(input);
}

std::shared_ptr<Sprite2D> NewSprite2D(std::shared_ptr<rendering::Texture2D> texture) {
  return detail::MakeNode<Sprite2D>(std::move(texture));
}

}  // namespace sapling::node
