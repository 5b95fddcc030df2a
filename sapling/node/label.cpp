/*
 * Draws text from a layout kept between frames and rebuilt only when something it depends on
 * changes. drawText compares the font, scale, text and options with the copies taken at the last
 * layout, lays out again if one differs, then submits the quads. Measure uses the same options but
 * leaves the kept layout alone.
 */
#include "sapling/node/label.hpp"

#include <cmath>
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

core::Vector2 Label::Measure() {
  if (!Font) {
    return {0, 0};
  }
  // Measured at scale 1, so the answer does not depend on a renderer's pixel scale.
  return Font->Measure(Text, options(), 1);
}

core::Error Label::Draw(rendering::Renderer2D& renderer) {
  return detail::TreePasses::DrawLabel(*this, renderer);
}

core::Error Label::drawText(rendering::Renderer2D& renderer) {
  if (!Font || Text.empty()) {
    return core::NoError();
  }
  // A renderer that cannot tell gets text at its own size; its DrawQuads
  // says what it lacks.
  double scale = 1;
  if (renderer.GetPixelScale(scale)) {
    scale = 1;
  }
  const text::TextOptions opts = options();
  // Position, rotation, tint and blend are left out: they go in with the quads, so moving or
  // recolouring a label lays out nothing. A new option that affects layout must be compared here
  // too.
  const bool same = laidFont == Font && laidScale == scale && laidText == Text &&
                    laidOptions.Size == opts.Size && laidOptions.Align == opts.Align &&
                    laidOptions.WrapWidth == opts.WrapWidth &&
                    laidOptions.LineSpacing == opts.LineSpacing &&
                    laidOptions.PixelFont == opts.PixelFont && Font->IsCurrent(layout);
  if (!same) {
    Font->Layout(Text, opts, scale, layout);
    laidText = Text;  // into the capacity it has
    laidOptions = opts;
    laidScale = scale;
    laidFont = Font;
  }
  rendering::DrawQuadsInput input;
  input.Image = layout.Atlas;
  input.Quads = layout.Quads.data();
  input.Count = layout.Quads.size();
  input.Position = GetGlobalPosition();
  input.Rotation = Rotation;
  input.Tint = Tint;
  input.Blend = Blend;
  return renderer.DrawQuads(input);
}

std::shared_ptr<Label> NewLabel(std::string text) {
  auto label = detail::MakeNode<Label>();
  label->Text = std::move(text);
  return label;
}

}  // namespace sapling::node
