#pragma once

// The one path from a text to the renderer's quads, shared by DrawText and
// node::Label: the scale asked of the renderer, the layout (made on each
// draw, or kept while what it was made from stays the same), the draw.
// Library internals a public header must declare; not for games.

#include <memory>
#include <string>
#include <string_view>

#include "sapling/core/error.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/text/font.hpp"

namespace sapling::text::detail {

// Output pixels per world unit for a draw made now. A renderer that cannot
// tell gets text at its own size; its DrawQuads says what it lacks.
[[nodiscard]] double PixelScaleOf(rendering::Renderer2D& renderer);

// Draws the layout's quads from its atlas, placed as `input` says (its
// position, rotation, tint and blend; its image and quads are the layout's).
[[nodiscard]] core::Error DrawLayout(rendering::Renderer2D& renderer, const TextLayout& layout,
                                     rendering::DrawQuadsInput input);

// A layout kept while its font, text, options and scale stay the same and
// its atlas page still holds its glyphs: laid out again only when one of
// them changed, so drawing it unchanged allocates nothing.
class KeptLayout {
 public:
  // The layout of `text`, made again first if anything changed. `font` is
  // held, so the atlas the quads point at stays.
  [[nodiscard]] const TextLayout& For(const std::shared_ptr<Font>& font, std::string_view text,
                                      const TextOptions& options, double scale);

 private:
  [[nodiscard]] bool isFor(const std::shared_ptr<Font>& font, std::string_view text,
                           const TextOptions& options, double scale) const;

  TextLayout layout;
  std::string laidText;
  TextOptions laidOptions;
  double laidScale = 0;
  std::shared_ptr<Font> laidFont;
};

}  // namespace sapling::text::detail
