/*
 * Draws laid-out text with a single DrawQuads call, reads the renderer's pixel scale, and keeps
 * one finished layout that is redone only when the font, text, options or scale differ or the font
 * no longer calls it current.
 */
#include "sapling/text/text_draw.hpp"

namespace sapling::text::detail {

double PixelScaleOf(rendering::Renderer2D& renderer) {
  double scale = 1;
  // When the query reports an error, the scale falls back to 1, whatever was written to it.
  if (renderer.GetPixelScale(scale)) {
    scale = 1;
  }
  return scale;
}

core::Error DrawLayout(rendering::Renderer2D& renderer, const TextLayout& layout,
                       rendering::DrawQuadsInput input) {
  // The quads are only pointed to, so the layout must stay unchanged during the draw.
  input.Image = layout.Atlas;
  input.Quads = layout.Quads.data();
  input.Count = layout.Quads.size();
  return renderer.DrawQuads(input);
}

// The result refers to the kept layout, so a later call with other arguments changes what it
// shows.
const TextLayout& KeptLayout::For(const std::shared_ptr<Font>& font, std::string_view text,
                                  const TextOptions& options, double scale) {
  if (!isFor(font, text, options, scale)) {
    font->Layout(text, options, scale, layout);
    laidText = text;  // into the capacity it has
    laidOptions = options;
    laidScale = scale;
    laidFont = font;
  }
  return layout;
}

bool KeptLayout::isFor(const std::shared_ptr<Font>& font, std::string_view text,
                       const TextOptions& options, double scale) const {
  // The atlas is asked last: asking counts as a use of its page.
  return laidFont == font && laidScale == scale && laidText == text &&
         laidOptions.Size == options.Size && laidOptions.Align == options.Align &&
         laidOptions.WrapWidth == options.WrapWidth &&
         laidOptions.LineSpacing == options.LineSpacing &&
         laidOptions.PixelFont == options.PixelFont && font->IsCurrent(layout);
}

}  // namespace sapling::text::detail
