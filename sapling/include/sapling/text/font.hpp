#pragma once

// Fonts, measuring and laying out text, and the draw call for text from a
// draw callback. Glyphs are shaped with HarfBuzz (ids and positions, so
// joined scripts such as Arabic come out joined, with kerning) and
// rasterised once each with FreeType into an atlas image that the renderer
// keeps as one texture; text is then drawn as quads from it. Shaping glyph
// by glyph, rather than caching whole rendered strings, is what lets text
// that changes every frame (a score, a clock) cost no rasterising and no
// allocation once its glyphs are in the atlas, for every script alike.
//
// Sharpness: text is rasterised at the size it is shown, Size times the
// renderer's pixel scale (the camera's zoom; 1 on a screen layer), rounded
// to whole pixels (at most 256; beyond that the glyphs are scaled up). The
// small remainder of the rounding scales the quads. A pixel font is
// rasterised at Size without anti-aliasing and scaled with nearest pixels.
//
// The atlas is a few pages of 1024 x 2048 pixels at most; when a new one is
// needed, the page drawn from longest ago is begun again. A text whose
// glyphs do not fit one page (some fifty letters at 256 pixels) is
// rasterised smaller and scaled, down to a quarter of its size; what does
// not fit even then is left out. Either says so in one line, once per text.
//
// A build without text (SAPLING_WITH_TEXT off: the browser build) keeps
// this interface; every font fails to load with one line, and labels draw
// nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/rendering/color.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling::text {

// Where each line sits across the text's box.
enum class TextAlign : std::uint8_t { Left, Center, Right };

// How a text is laid out. Lengths are in world units (pixels at zoom 1).
struct TextOptions {
  double Size = 16;  // the font's pixel size (its em)
  TextAlign Align = TextAlign::Left;
  // Lines longer than this break at spaces (a word longer than a line
  // breaks between its characters); 0 wraps only at '\n'. When set it is
  // also the box's width, which lines are aligned across; otherwise the
  // widest line is.
  double WrapWidth = 0;
  double LineSpacing = 1;  // times the font's line height
  bool PixelFont = false;  // no anti-aliasing, nearest scaling
};

// A text laid out for drawing: quads from the font's atlas in output
// pixels from the text's top-left corner, and the box they sit in.
struct TextLayout {
  std::vector<rendering::TexturedQuad> Quads;
  core::Vector2 Size;  // the box, in output pixels
  const rendering::PixelImage* Atlas = nullptr;
  std::uint64_t AtlasEpoch = 0;  // the atlas's epoch the quads belong to
};

// What a font has done so far.
struct FontStats {
  std::uint64_t GlyphsRasterised = 0;  // glyph images made (once per glyph, size and mode)
  std::uint64_t AtlasResets = 0;       // times an atlas page in use was begun again
};

// A font file, read once and kept in memory. Not for use from two threads
// at once.
class Font {
 public:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> made);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Lays `text` (UTF-8; a code point the font lacks draws the font's
  // replacement glyph, bytes that are not UTF-8 draw U+FFFD's) out at
  // `pixelScale` output pixels per world unit, rasterising the glyphs the
  // atlas lacks. `out` keeps its capacity.
  void Layout(std::string_view text, const TextOptions& options, double pixelScale,
              TextLayout& out);
  // The box `text` is drawn in, in world units, at `pixelScale` (the box
  // follows the glyphs' hinting at the size they are rasterised at).
  [[nodiscard]] core::Vector2 Measure(std::string_view text, const TextOptions& options,
                                      double pixelScale = 1);
  // Whether the layout's quads still point at what the atlas holds (a page
  // may be begun again for other text). A layout still drawn counts as a
  // use of its page, which keeps it from being the next one begun again.
  [[nodiscard]] bool IsCurrent(const TextLayout& layout) const noexcept;
  [[nodiscard]] FontStats GetStats() const noexcept;

 private:
  std::unique_ptr<Impl> impl;
};

// Reads a font (TrueType or OpenType) through the checked file reading:
// a regular file of at most 64 MiB, read once. On failure it logs one line
// ("Failed to load font: ...") and returns null.
[[nodiscard]] std::shared_ptr<Font> NewFont(const std::string& path);

// DejaVu Sans, which ships with the library, loaded on first use and shared
// from then on; null (after one line) when it cannot be read.
[[nodiscard]] std::shared_ptr<Font> DefaultFont();

// Draws `text` with its box's top-left corner at `position`, through the
// current camera: the call for draw callbacks. It shapes the text on every
// call (a Label keeps its layout while its text stays the same) and
// allocates nothing once its glyphs are in the atlas. A null font draws
// nothing.
[[nodiscard]] core::Error DrawText(rendering::Renderer2D& renderer, Font* font,
                                   std::string_view text, core::Vector2 position,
                                   const TextOptions& options = {}, rendering::Color tint = {});

}  // namespace sapling::text
