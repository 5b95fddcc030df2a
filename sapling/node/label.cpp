/*
 * Draws a string with a font, reading the public fields afresh on each call so that changes to
 * them need no setter. Drawing goes through the kept layout, which is remade only when its inputs
 * change, while measuring asks the font directly.
 */
#include "sapling/node/label.hpp"

#include <utility>

#include "node/node_pool.hpp"
#include "node/passes.hpp"

namespace sapling::node {

Label::Label() : Font(text::DefaultFont()) {}

text::TextOptions Label::options() const noexcept {
  text::TextOptions opts;
  opts.Size = Size;
  opts.Align = Align;
  opts.WrapWidth = WrapWidth;
  opts.LineSpacing = LineSpacing;
  opts.PixelFont = PixelFont;
  return opts;
}

// Measured at scale 1, so the result doesn't depend on a renderer; without a font it is zero.
core::Vector2 Label::Measure() {
  if (!Font) {
    return {0, 0};
  }
  return Font->Measure(Text, options(), 1);
}

core::Error Label::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawLabel(*this, renderer);
}

core::Error Label::drawText(rendering::Renderer2D& renderer) {
  // Having nothing to draw counts as success.
  if (!Font || Text.empty()) {
    return core::NoError();
  }
  const text::TextLayout& layout =
      laid.For(Font, Text, options(), text::detail::PixelScaleOf(renderer));
  rendering::DrawQuadsInput input;
  input.Position = GetGlobalPosition();
  input.Rotation = Rotation;
  input.Tint = Tint;
  input.Blend = Blend;
  return text::detail::DrawLayout(renderer, layout, input);
}

std::shared_ptr<Label> NewLabel(std::string text) {
  auto label = detail::MakeNode<Label>();
  label->Text = std::move(text);
  return label;
}

}  // namespace sapling::node
