/*
 * Chooses the atlas page a text layout is drawn from and places its glyphs there. Place tries the
 * pages in use first and turns to a fresh page when none takes the whole layout. That page goes
 * back to the caller through `fresh`, so a retry at a smaller size goes straight to it. A placing
 * that succeeds ends in done, which stamps the page's last use, the value freshPage compares when
 * it must give up a page.
 */
#include "text/atlas_pages.hpp"

#include <algorithm>

namespace sapling::text::detail {

namespace {

// A page with glyphs of this layout's kind (smooth or pixel) on it.
bool OfItsKind(const GlyphAtlas* page, bool nearest) {
  return page != nullptr && page->Image().Nearest == nearest && !page->IsEmpty();
}

// Whether `page` holds every glyph of the shaped lines at the current size.
bool HoldsAll(const GlyphSource& source, const ShapedLines& shaped, const GlyphAtlas& page) {
  // With no glyphs this is true, so such a layout settles on the first page asked about.
  return std::all_of(shaped.Glyphs.begin(), shaped.Glyphs.end(),
                     [&](const ShapedGlyph& g) { return source.Find(page, g.id) != nullptr; });
}

}  // namespace

AtlasPages::AtlasPages() {
  // Begun smooth, but a pixel font can still take it: while it is empty, Place resets it to the
  // kind needed.
  pages[0] = std::make_unique<GlyphAtlas>(false);
  count = 1;
}

GlyphAtlas* AtlasPages::PageOf(const rendering::PixelImage* image) const noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    // Matched by address, so a null image finds no page.
    if (&pages[k]->Image() == image) {
      return pages[k].get();
    }
  }
  return nullptr;
}

GlyphAtlas& AtlasPages::PageOrFirst(const rendering::PixelImage* image) const noexcept {
  GlyphAtlas* const page = PageOf(image);
  return page != nullptr ? *page : *pages[0];
}

Fit AtlasPages::done(GlyphAtlas& page, Fit fit, TextLayout& out) const {
  MarkUsed(page);
  out.Atlas = &page.Image();
  // Font::IsCurrent compares this epoch with the page's, so it has to be taken from the page just
  // placed on.
  out.AtlasEpoch = page.Epoch();
  return fit;
}

Fit AtlasPages::placeOn(GlyphSource& source, GlyphAtlas& page, ShapedLines& shaped,
                        const Placing& p, TextLayout& out, bool partly) {
  return PlaceLines(source, page, shaped, p, out, partly, missed);
}

GlyphAtlas* AtlasPages::mostRecentOfKind(const GlyphAtlas* besides, bool nearest) const {
  GlyphAtlas* recent = nullptr;
  for (std::size_t k = 0; k < count; ++k) {
    GlyphAtlas* const page = pages[k].get();
    if (page != besides && OfItsKind(page, nearest) &&
        (recent == nullptr || page->LastUse > recent->LastUse)) {
      recent = page;
    }
  }
  return recent;
}

GlyphAtlas* AtlasPages::holdingAll(const GlyphSource& source, const ShapedLines& shaped,
                                   const GlyphAtlas* besides, bool nearest) const {
  for (std::size_t k = 0; k < count; ++k) {
    GlyphAtlas* const page = pages[k].get();
    if (page != besides && OfItsKind(page, nearest) && HoldsAll(source, shaped, *page)) {
      return page;
    }
  }
  return nullptr;
}

Fit AtlasPages::placeOnPageInUse(GlyphSource& source, ShapedLines& shaped, const Placing& p,
                                 TextLayout& out) {
  GlyphAtlas* hint = PageOf(out.Atlas);
  if (!OfItsKind(hint, p.nearest)) {
    hint = nullptr;
  }
  // The hint is left out, so the loop below doesn't try the same page twice.
  GlyphAtlas* const recent = mostRecentOfKind(hint, p.nearest);
  if (hint != nullptr && HoldsAll(source, shaped, *hint)) {
    return done(*hint, placeOn(source, *hint, shaped, p, out, false), out);
  }
  if (GlyphAtlas* const holding = holdingAll(source, shaped, hint, p.nearest)) {
    return done(*holding, placeOn(source, *holding, shaped, p, out, false), out);
  }
  // Neither page holds all the glyphs yet, so these tries may add to it; only a full fit is
  // accepted.
  for (GlyphAtlas* const page : {hint, recent}) {
    if (page != nullptr && placeOn(source, *page, shaped, p, out, false) == Fit::All) {
      return done(*page, Fit::All, out);
    }
  }
  return Fit::NoRoom;
}

GlyphAtlas* AtlasPages::freshPage(bool nearest) {
  for (std::size_t k = 0; k < count; ++k) {
    if (pages[k]->IsEmpty()) {
      return pages[k].get();
    }
  }
  if (count < kMaxPages) {
    pages[count] = std::make_unique<GlyphAtlas>(nearest);
    return pages[count++].get();
  }
  // All four pages hold glyphs: with LastUse 9, 4, 7 and 12, the second is given up.
  GlyphAtlas* oldest = pages[0].get();
  for (std::size_t k = 1; k < count; ++k) {
    if (pages[k]->LastUse < oldest->LastUse) {
      oldest = pages[k].get();
    }
  }
  return oldest;
}

Fit AtlasPages::Place(GlyphSource& source, ShapedLines& shaped, const Placing& p, TextLayout& out,
                      GlyphAtlas*& fresh, bool partly) {
  if (fresh == nullptr) {
    if (const Fit fit = placeOnPageInUse(source, shaped, p, out); fit != Fit::NoRoom) {
      return fit;
    }
    fresh = freshPage(p.nearest);
  }
  // Counted before Reset, and only for a page with glyphs on it; an empty page that merely changes
  // kind is not counted.
  if (!fresh->IsEmpty()) {
    ++resets;
  }
  if (!fresh->IsEmpty() || fresh->Image().Nearest != p.nearest) {
    fresh->Reset(p.nearest);
  }
  const Fit fit = placeOn(source, *fresh, shaped, p, out, partly);
  return fit == Fit::NoRoom ? fit : done(*fresh, fit, out);
}

}  // namespace sapling::text::detail
