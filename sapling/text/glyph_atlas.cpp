/*
 * Reserves rectangles for glyph images in one four-byte-per-pixel image and remembers each under
 * its key. Add finds the place, growing the image when needed, and Write then fills that
 * rectangle's alpha. Single glyphs are not freed: once Add returns null for want of room, Reset
 * empties everything.
 */
#include "text/glyph_atlas.hpp"

#include <algorithm>
#include <cstddef>

namespace sapling::text::detail {

namespace {
// A clear pixel between glyphs, so smooth scaling never bleeds a neighbour in.
constexpr std::int32_t kGap = 1;
}  // namespace

GlyphAtlas::GlyphAtlas(bool nearest, std::int32_t heightLimit)
    : maxHeight(std::max(heightLimit, std::int32_t{1})) {
  image.Nearest = nearest;
  glyphs.reserve(512);
  clear();
}

void GlyphAtlas::clear() {
  glyphs.clear();
  image.Width = kWidth;
  image.Height = std::min(kFirstHeight, maxHeight);
  image.Pixels.assign(static_cast<std::size_t>(image.Width) * image.Height * 4, 0);
  // White everywhere, coverage in alpha: a tint then colors it.
  for (std::size_t i = 0; i < image.Pixels.size(); i += 4) {
    image.Pixels[i] = image.Pixels[i + 1] = image.Pixels[i + 2] = 255;
  }
  ++image.Version;
  shelfX = shelfY = shelfH = 0;
}

bool GlyphAtlas::Takes(std::int32_t w, std::int32_t h) const noexcept {
  // The gap counts at the edges too, so the widest image taken is 1023 pixels.
  return w + kGap <= kWidth && h + kGap <= maxHeight;
}

void GlyphAtlas::Reset(bool nearest) {
  image.Nearest = nearest;
  clear();
  ++epoch;
}

AtlasGlyph* GlyphAtlas::Add(std::uint64_t key, std::int32_t w, std::int32_t h) {
  if (w <= 0 || h <= 0) {
    // Stored without using shelf space, so Find can tell a known blank from a missing glyph.
    return &(glyphs[key] = AtlasGlyph{});
  }
  if (!Takes(w, h)) {
    return nullptr;
  }
  // Work on copies: a failed Add leaves the shelf position as it was.
  std::int32_t x = shelfX;
  std::int32_t y = shelfY;
  std::int32_t shelf = shelfH;
  if (x + w + kGap > kWidth) {  // the next shelf
    y += shelf;
    x = 0;
    shelf = 0;
  }
  // The open shelf may still deepen, as nothing lies below it: depth 21 at y 0 and h 30 give
  // bottom 31.
  const std::int32_t bottom = y + std::max(shelf, h + kGap);
  if (bottom > maxHeight) {
    return nullptr;
  }
  while (bottom > image.Height) {
    // Rows appended below: every glyph keeps its place.
    const std::int32_t grown = std::min(image.Height * 2, maxHeight);
    const std::size_t had = image.Pixels.size();
    image.Pixels.resize(static_cast<std::size_t>(kWidth) * grown * 4, 0);
    for (std::size_t i = had; i < image.Pixels.size(); i += 4) {
      image.Pixels[i] = image.Pixels[i + 1] = image.Pixels[i + 2] = 255;
    }
    image.Height = grown;
    ++image.Version;
  }
  // Entered only once room is certain, so a failed key stays absent.
  AtlasGlyph& glyph = glyphs[key];
  glyph = AtlasGlyph{x, y, w, h, 0, 0};
  shelfX = x + w + kGap;
  shelfY = y;
  shelfH = std::max(shelf, h + kGap);
  return &glyph;
}

void GlyphAtlas::Write(const AtlasGlyph& glyph, const std::uint8_t* coverage, std::int32_t pitch) {
  for (std::int32_t row = 0; row < glyph.H; ++row) {
    std::uint8_t* const out =
        image.Pixels.data() +
        ((static_cast<std::size_t>(glyph.Y + row) * kWidth) + static_cast<std::size_t>(glyph.X)) *
            4;
    // The signed offset lets a negative pitch step backwards through memory.
    const std::uint8_t* const in = coverage + static_cast<std::ptrdiff_t>(row) * pitch;
    for (std::int32_t col = 0; col < glyph.W; ++col) {
      out[static_cast<std::size_t>(col) * 4 + 3] = in[col];
    }
  }
  ++image.Version;
}

}  // namespace sapling::text::detail
