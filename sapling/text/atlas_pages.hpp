#pragma once

// The atlas pages a font keeps, private to the library, and which one a
// layout goes on: one that holds its glyphs already, else the one it was on
// or the one its kind used last, else a fresh page (an empty one, a new
// one, or the one used longest ago, begun again).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sapling/text/font.hpp"
#include "text/glyph_atlas.hpp"
#include "text/glyph_placing.hpp"
#include "text/line_breaking.hpp"

namespace sapling::text::detail {

class AtlasPages {
 public:
  // Pages a font keeps at most (8 MiB each when full): two texts that each
  // fill one never take turns clearing a shared one.
  static constexpr std::size_t kMaxPages = 4;

  AtlasPages();

  // The page a layout's quads point at, or null when they point at none.
  [[nodiscard]] GlyphAtlas* PageOf(const rendering::PixelImage* image) const noexcept;
  // The page a layout with nothing to draw points at: its own, or the first.
  [[nodiscard]] GlyphAtlas& PageOrFirst(const rendering::PixelImage* image) const noexcept;
  // Counts a draw from `page`, which keeps it from being the next one reset.
  void MarkUsed(const GlyphAtlas& page) const noexcept { page.LastUse = ++uses; }

  // Places the lines on a page and points `out` at it. `fresh` is the fresh
  // page taken, kept for a try at a smaller size (null at the first try);
  // `partly` is the last try, which leaves out what finds no room.
  Fit Place(GlyphSource& source, ShapedLines& shaped, const Placing& p, TextLayout& out,
            GlyphAtlas*& fresh, bool partly);

  // Glyphs the last placing had no room for.
  [[nodiscard]] std::size_t Missed() const noexcept { return missed; }
  // Times a page in use was begun again.
  [[nodiscard]] std::uint64_t Resets() const noexcept { return resets; }

 private:
  Fit done(GlyphAtlas& page, Fit fit, TextLayout& out) const;
  Fit placeOn(GlyphSource& source, GlyphAtlas& page, ShapedLines& shaped, const Placing& p,
              TextLayout& out, bool partly);
  // A page in use that takes the whole layout, or NoRoom.
  Fit placeOnPageInUse(GlyphSource& source, ShapedLines& shaped, const Placing& p, TextLayout& out);
  [[nodiscard]] GlyphAtlas* mostRecentOfKind(const GlyphAtlas* besides, bool nearest) const;
  [[nodiscard]] GlyphAtlas* holdingAll(const GlyphSource& source, const ShapedLines& shaped,
                                       const GlyphAtlas* besides, bool nearest) const;
  [[nodiscard]] GlyphAtlas* freshPage(bool nearest);

  // Made as needed; one at the start. None is ever dropped before the
  // font, so a layout's atlas pointer stays valid.
  std::array<std::unique_ptr<GlyphAtlas>, kMaxPages> pages;
  std::size_t count = 0;
  mutable std::uint64_t uses = 0;  // the clock pages' LastUse is read against
  std::size_t missed = 0;
  std::uint64_t resets = 0;
};

}  // namespace sapling::text::detail
