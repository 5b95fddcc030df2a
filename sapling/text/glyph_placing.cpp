#include "text/glyph_placing.hpp"

#include <algorithm>
#include <cmath>

namespace sapling::text::detail {

namespace {

// Each line's ink from the glyph images (rasterised here when missing): its
// shift and width; returns false at the first glyph without room unless
// `partly`. `box` is the widest line.
bool MeasureLines(GlyphSource& source, GlyphAtlas& page, ShapedLines& shaped, bool partly,
                  std::size_t& missed, long& box) {
  box = 0;
  for (Line& line : shaped.Lines) {
    long left = 0;
    long right = Floor26(line.penEnd);
    for (std::size_t i = line.first; i < line.first + line.count; ++i) {
      bool noRoom = false;
      const AtlasGlyph* const g = source.Rasterised(page, shaped.Glyphs[i].id, noRoom);
      if (noRoom) {
        if (!partly) {
          return false;
        }
        ++missed;
      }
      if (g != nullptr && g->W > 0) {
        const long x = Floor26(shaped.Glyphs[i].x) + g->Left;
        left = std::min(left, x);
        right = std::max(right, x + g->W);
      }
    }
    line.shift = -left;
    line.width = right - left;
    box = std::max(box, line.width);
  }
  return true;
}

// How far a line of `width` moves right in a box of `boxWidth`.
double AlignedX(TextAlign align, double boxWidth, long width) {
  const double room = std::max(0.0, boxWidth - static_cast<double>(width));
  return align == TextAlign::Center  ? std::floor(room / 2)
         : align == TextAlign::Right ? std::floor(room)
                                     : 0.0;
}

// The vertical reach of the quads, in raster pixels from the first line's top.
struct Reach {
  double top;
  double bottom;
};

// One line's quads, in raster pixels, at (ox, oy); widens `reach` to them.
void AddLineQuads(const GlyphSource& source, const GlyphAtlas& page, const ShapedLines& shaped,
                  const Line& line, double ox, double oy, long ascent, TextLayout& out,
                  Reach& reach) {
  for (std::size_t i = line.first; i < line.first + line.count; ++i) {
    const ShapedGlyph& glyph = shaped.Glyphs[i];
    const AtlasGlyph* const g = source.Find(page, glyph.id);
    if (g == nullptr || g->W == 0) {
      continue;
    }
    const double x = ox + static_cast<double>(line.shift + Floor26(glyph.x) + g->Left);
    const double y = oy + static_cast<double>(Floor26(ascent * 64 - glyph.y) - g->Top);
    reach.top = std::min(reach.top, y);
    reach.bottom = std::max(reach.bottom, y + g->H);
    out.Quads.push_back({{static_cast<double>(g->X), static_cast<double>(g->Y),
                          static_cast<double>(g->W), static_cast<double>(g->H)},
                         {x, y, static_cast<double>(g->W), static_cast<double>(g->H)}});
  }
}

}  // namespace

Fit PlaceLines(GlyphSource& source, GlyphAtlas& page, ShapedLines& shaped, const Placing& p,
               TextLayout& out, bool partly, std::size_t& missed) {
  out.Quads.clear();
  missed = 0;
  // Widths first: alignment needs the box.
  long box = 0;
  if (!MeasureLines(source, page, shaped, partly, missed, box)) {
    return Fit::NoRoom;
  }
  const double boxW = p.wrap > 0 ? p.wrap : static_cast<double>(box);
  const double step = static_cast<double>(p.lineskip) * p.spacing;
  // Ink above the first line's top or below the last line's bottom widens
  // the box, and ink above moves everything down, so the box holds it all.
  Reach reach{
      0, static_cast<double>(p.lineHeight) + static_cast<double>(shaped.Lines.size() - 1) * step};
  for (std::size_t k = 0; k < shaped.Lines.size(); ++k) {
    const Line& line = shaped.Lines[k];
    AddLineQuads(source, page, shaped, line, AlignedX(p.align, boxW, line.width),
                 std::floor(static_cast<double>(k) * step), p.ascent, out, reach);
  }
  // Quads hold raster pixels until here.
  for (rendering::TexturedQuad& q : out.Quads) {
    core::Rect2D& d = q.Dest;
    d = {d.X * p.factor, (d.Y - reach.top) * p.factor, d.W * p.factor, d.H * p.factor};
  }
  out.Size = {boxW * p.factor, (reach.bottom - reach.top) * p.factor};
  return missed > 0 ? Fit::Partly : Fit::All;
}

}  // namespace sapling::text::detail
