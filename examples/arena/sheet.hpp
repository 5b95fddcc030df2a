// Where each picture sits in arena.png, shared by the program that draws the
// sheet and the game that cuts it. 32-pixel cells; the font strip below them.
#pragma once

#include <string_view>

namespace arena::sheet {

inline constexpr int kCell = 32;
inline constexpr int kColumns = 8;
inline constexpr int kWidth = kCell * kColumns;  // 256
inline constexpr int kFontTop = kCell * 4;       // 128
inline constexpr int kGlyphW = 6;                // 5 pixels and a gap
inline constexpr int kGlyphH = 8;
inline constexpr int kHeight = kFontTop + kGlyphH;

struct Cell {
  int Column;
  int Row;
};

inline constexpr int kWalkFrames = 4;
inline constexpr Cell kPlayer{0, 0};  // kWalkFrames to the right, facing right
inline constexpr Cell kEnemy{0, 1};   // kWalkFrames to the right
inline constexpr Cell kBullet{0, 2};
inline constexpr Cell kMuzzle{1, 2};
inline constexpr int kBlastFrames = 4;
inline constexpr Cell kBlast{2, 2};  // kBlastFrames to the right
inline constexpr Cell kShadow{6, 2};
inline constexpr Cell kCrosshair{7, 2};
inline constexpr Cell kFloor{0, 3};
inline constexpr Cell kWall{1, 3};
inline constexpr Cell kWhite{2, 3};  // solid white: bars are this, scaled and tinted

// The characters of the font strip, in order.
inline constexpr std::string_view kGlyphs = "0123456789ABCDEFGIMOPRSTUV ";

// The glyph's column in the strip, or the space's for anything else.
[[nodiscard]] constexpr int GlyphIndex(char c) {
  const auto at = kGlyphs.find(c);
  return static_cast<int>(at == std::string_view::npos ? kGlyphs.size() - 1 : at);
}

}  // namespace arena::sheet
