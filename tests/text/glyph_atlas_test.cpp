// The glyph atlas on its own: packing, growing in place, refusing when it
// is full, and the reset.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "text/glyph_atlas.hpp"

namespace {

using sapling::text::detail::AtlasGlyph;
using sapling::text::detail::GlyphAtlas;

bool Overlap(const AtlasGlyph& a, const AtlasGlyph& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

TEST(GlyphAtlasTest, GrowsDownwardsKeepingWhatIsPacked) {
  GlyphAtlas atlas(false);
  std::vector<AtlasGlyph> placed;
  std::vector<std::uint8_t> ink(std::size_t{40} * 40, 200);
  // Enough 40x40 glyphs to need more than the first 256 rows.
  for (std::uint64_t key = 0; key < 200; ++key) {
    AtlasGlyph* g = atlas.Add(key, 40, 40);
    ASSERT_NE(g, nullptr);
    atlas.Write(*g, ink.data(), 40);
    placed.push_back(*g);
  }
  EXPECT_GT(atlas.Image().Height, GlyphAtlas::kFirstHeight);
  EXPECT_EQ(atlas.Image().Pixels.size(),
            static_cast<std::size_t>(atlas.Image().Width) * atlas.Image().Height * 4);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const AtlasGlyph* found = atlas.Find(i);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->X, placed[i].X);
    EXPECT_EQ(found->Y, placed[i].Y);
    // Its coverage is still where it was written, after every growth.
    const std::size_t at =
        (static_cast<std::size_t>(found->Y + 39) * atlas.Image().Width + found->X + 39) * 4;
    EXPECT_EQ(atlas.Image().Pixels[at + 3], 200);
    EXPECT_EQ(atlas.Image().Pixels[at], 255);
    for (std::size_t j = 0; j < i; ++j) {
      ASSERT_FALSE(Overlap(placed[i], placed[j])) << i << " and " << j;
    }
  }
}

TEST(GlyphAtlasTest, AFullAtlasRefusesUntilItIsReset) {
  GlyphAtlas atlas(true, 64);
  const std::uint64_t epoch = atlas.Epoch();
  std::uint64_t key = 0;
  while (atlas.Add(key, 30, 30) != nullptr) {
    ++key;
    ASSERT_LT(key, 1000U);
  }
  // Full: nothing placed before moved or went, and a smaller image that
  // still fits on the last shelf goes in.
  const std::uint64_t placed = key;
  EXPECT_EQ(atlas.Epoch(), epoch);
  ASSERT_NE(atlas.Find(0), nullptr);
  EXPECT_EQ(atlas.Find(0)->X, 0);
  EXPECT_TRUE(atlas.Takes(30, 30));
  EXPECT_EQ(atlas.Add(5000, 30, 30), nullptr);
  // Too large for any atlas: nothing, and not takeable.
  EXPECT_EQ(atlas.Add(9999, GlyphAtlas::kWidth + 1, 1), nullptr);
  EXPECT_FALSE(atlas.Takes(GlyphAtlas::kWidth + 1, 1));
  EXPECT_EQ(atlas.Add(9998, 1, 100), nullptr);
  EXPECT_FALSE(atlas.Takes(1, 100));
  // An empty image takes no room, even now.
  AtlasGlyph* space = atlas.Add(7777, 0, 0);
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->W, 0);
  // Reset: everything placed before is gone, the epoch and version move,
  // and it may change kind.
  const std::uint64_t version = atlas.Image().Version;
  atlas.Reset(false);
  EXPECT_EQ(atlas.Epoch(), epoch + 1);
  EXPECT_GT(atlas.Image().Version, version);
  EXPECT_TRUE(atlas.IsEmpty());
  EXPECT_EQ(atlas.Find(placed - 1), nullptr);
  EXPECT_FALSE(atlas.Image().Nearest);
  ASSERT_NE(atlas.Add(5000, 30, 30), nullptr);
  EXPECT_EQ(atlas.Find(5000)->X, 0);
  EXPECT_EQ(atlas.Find(5000)->Y, 0);
}

}  // namespace
