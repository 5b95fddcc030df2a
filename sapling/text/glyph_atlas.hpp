#pragma once

// The atlas glyph images are packed into, private to the library: shelves
// across a 1024-pixel-wide image that grows downwards (so what is packed
// never moves) up to 2048 rows. A font keeps a few of them as pages and
// resets the one used longest ago when it needs a fresh one.

#include <cstdint>
#include <unordered_map>

#include "sapling/rendering/render2d.hpp"

namespace sapling::text::detail {

struct AtlasGlyph {
  std::int32_t X = 0;  // in the atlas
  std::int32_t Y = 0;
  std::int32_t W = 0;  // 0: a glyph with no image (a space)
  std::int32_t H = 0;
  std::int32_t Left = 0;  // from the pen to the image's left edge
  std::int32_t Top = 0;   // from the baseline up to the image's top edge
};

class GlyphAtlas {
 public:
  static constexpr std::int32_t kWidth = 1024;
  static constexpr std::int32_t kFirstHeight = 256;
  static constexpr std::int32_t kMaxHeight = 2048;  // a size every GPU SDL drives takes

  explicit GlyphAtlas(bool nearest, std::int32_t heightLimit = kMaxHeight);

  // The glyph under `key`, or null.
  [[nodiscard]] const AtlasGlyph* Find(std::uint64_t key) const noexcept {
    const auto found = glyphs.find(key);
    return found == glyphs.end() ? nullptr : &found->second;
  }
  // Room for a w x h image; null when there is none left (nothing placed
  // moves) or when even an empty atlas has none (see Takes).
  [[nodiscard]] AtlasGlyph* Add(std::uint64_t key, std::int32_t w, std::int32_t h);
  // Whether an empty atlas has room for a w x h image.
  [[nodiscard]] bool Takes(std::int32_t w, std::int32_t h) const noexcept;
  // Coverage 0..255 into the glyph's rectangle, `pitch` bytes a row.
  void Write(const AtlasGlyph& glyph, const std::uint8_t* coverage, std::int32_t pitch);
  // Empties the atlas for images of the given kind; raises the epoch, so
  // quads placed from it before are known to be stale.
  void Reset(bool nearest);

  [[nodiscard]] const rendering::PixelImage& Image() const noexcept { return image; }
  [[nodiscard]] std::uint64_t Epoch() const noexcept { return epoch; }
  [[nodiscard]] bool IsEmpty() const noexcept { return glyphs.empty(); }

  // When the atlas was last drawn from, in its owner's count of uses.
  mutable std::uint64_t LastUse = 0;

 private:
  void clear();

  rendering::PixelImage image;
  std::unordered_map<std::uint64_t, AtlasGlyph> glyphs;
  std::int32_t maxHeight;
  std::int32_t shelfX = 0;
  std::int32_t shelfY = 0;
  std::int32_t shelfH = 0;
  std::uint64_t epoch = 1;
};

}  // namespace sapling::text::detail
