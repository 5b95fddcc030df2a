#pragma once

#include <memory>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/text/font.hpp"
#include "sapling/text/text_draw.hpp"

namespace sapling::node {

// A Node2D that draws a text with its box's top-left corner at its global
// position, turned by its rotation, through the camera like a sprite: it
// follows ScreenLayer, ZIndex and the process modes as sprites do, and its
// children draw first, under it.
//
// Change the fields at any time; the text is laid out again only when one
// of them (or the camera's zoom) changed since the last draw, so a text
// that changes every frame rasterises nothing new once its glyphs are in
// the font's atlas, and allocates nothing once Text has held its longest
// string. Glyphs are rasterised at the size shown (see text/font.hpp).
class Label : public Node2D {
  bool visible = true;

 public:
  Label();

  std::string Text;  // UTF-8; '\n' starts a line
  // The default font unless changed; null (a font that failed to load)
  // draws nothing.
  std::shared_ptr<text::Font> Font;
  double Size = 16;       // the font's pixel size at zoom 1
  rendering::Color Tint;  // the text's color; A fades it
  text::TextAlign Align = text::TextAlign::Left;
  double WrapWidth = 0;    // world units; 0 wraps only at '\n'
  double LineSpacing = 1;  // times the font's line height
  bool PixelFont = false;  // no anti-aliasing, nearest scaling
  rendering::BlendMode Blend = rendering::BlendMode::Blend;

  // The box the text is drawn in, in world units at zoom 1, before drawing it.
  [[nodiscard]] core::Vector2 Measure();

  // Nothing when invisible (children included); otherwise the children, the
  // draw callbacks, then the text.
  [[nodiscard]] core::Error Draw(rendering::Renderer2D& renderer) override;

  void SetVisible(bool value) noexcept { visible = value; }
  [[nodiscard]] bool IsVisible() const noexcept { return visible; }

 private:
  friend class detail::TreePasses;  // its walks draw labels without a call

  [[nodiscard]] text::TextOptions options() const noexcept;
  [[nodiscard]] core::Error drawText(rendering::Renderer2D& renderer);

  text::detail::KeptLayout laid;  // laid out again only when a field or the zoom changed
};

// A new, detached, visible label at (0, 0) with the default font.
[[nodiscard]] std::shared_ptr<Label> NewLabel(std::string text = {});

}  // namespace sapling::node
