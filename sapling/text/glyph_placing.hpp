#pragma once

// A text's shaped lines placed as quads from one atlas page, private to the
// library: each line's ink measured, the lines aligned across the box, the
// box grown to hold all ink, and everything scaled from raster pixels to
// output pixels. Glyph images come from the font (GlyphSource).

#include <cstddef>
#include <cstdint>

#include "sapling/text/font.hpp"
#include "text/glyph_atlas.hpp"
#include "text/line_breaking.hpp"

namespace sapling::text::detail {

// How a layout went on an atlas page.
enum class Fit : std::uint8_t { All, Partly, NoRoom };

// Where placing gets glyph images: the font at its current size and mode.
class GlyphSource {
 public:
  GlyphSource() = default;
  GlyphSource(const GlyphSource&) = delete;
  GlyphSource& operator=(const GlyphSource&) = delete;
  virtual ~GlyphSource() = default;

  // The glyph's place in `page`, rasterised on first use; null when it
  // cannot be had, and `noRoom` set when that is for want of room there.
  virtual const AtlasGlyph* Rasterised(GlyphAtlas& page, std::uint32_t id, bool& noRoom) = 0;
  // The glyph's place in `page` if it has one, rasterising nothing.
  [[nodiscard]] virtual const AtlasGlyph* Find(const GlyphAtlas& page, std::uint32_t id) const = 0;
};

// What placing a layout's glyphs needs besides its glyphs and lines.
struct Placing {
  TextAlign align;
  bool nearest;    // a pixel font's glyphs, on pages of their own kind
  double wrap;     // raster pixels; 0: none
  double factor;   // raster pixels to output pixels
  double spacing;  // times the line skip
  long ascent;
  long lineHeight;
  long lineskip;
};

// Places the lines' glyphs on `page` as quads in `out`, and the box in
// out.Size, rasterising those the page lacks. NoRoom as soon as one finds no
// room, unless `partly`: then such glyphs are left out (counted in
// `missed`) and the rest drawn.
Fit PlaceLines(GlyphSource& source, GlyphAtlas& page, ShapedLines& shaped, const Placing& p,
               TextLayout& out, bool partly, std::size_t& missed);

}  // namespace sapling::text::detail
