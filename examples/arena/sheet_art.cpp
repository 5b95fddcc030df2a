// The arena's sprite sheet, drawn pixel by pixel: every picture the game
// shows is made here. No SDL: the build's sheet program and the browser
// build's first run both write these pixels out.
#include "sheet_art.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "sheet.hpp"

namespace arena::sheet {

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Draws into a pixel buffer it does not own: the vector must outlive the canvas and hold kWidth *
// kHeight * 4 bytes. Shapes take positions inside a cell and add the cell's corner; Put does the
// writing. Nothing is blended: a later pixel replaces an earlier one, so details are drawn after
// what they lie on.
class Canvas {
 public:
  explicit Canvas(std::vector<std::uint8_t>& target) : pixels(target) {}

  void Put(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= sheet::kWidth || y >= sheet::kHeight) {
      return;
    }
    // Rows come first, four bytes a pixel: (1, 1) is at (256 + 1) * 4 = 1028.
    const std::size_t at =
        (static_cast<std::size_t>(y) * sheet::kWidth + static_cast<std::size_t>(x)) * 4;
    pixels[at] = c.r;
    pixels[at + 1] = c.g;
    pixels[at + 2] = c.b;
    pixels[at + 3] = c.a;
  }

  // A filled ellipse centered at (cx, cy) in the cell, radii rx, ry.
  void Ellipse(sheet::Cell cell, double cx, double cy, double rx, double ry, Rgba c) {
    for (int y = 0; y < sheet::kCell; ++y) {
      for (int x = 0; x < sheet::kCell; ++x) {
        // Distances run from the pixel's middle, hence the 0.5. With center 16 and radius 5 the
        // ellipse covers pixels 11 to 20, the same on both sides.
        const double dx = (x + 0.5 - cx) / rx;
        const double dy = (y + 0.5 - cy) / ry;
        if (dx * dx + dy * dy <= 1) {
          Put(cell.Column * sheet::kCell + x, cell.Row * sheet::kCell + y, c);
        }
      }
    }
  }

  // Unlike the other shapes, a box is not held to its cell, and Put tests only the sheet's edge.
  // x0 + w and y0 + h must stay within kCell, or the box paints on a neighbor.
  void Box(sheet::Cell cell, int x0, int y0, int w, int h, Rgba c) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        Put(cell.Column * sheet::kCell + x, cell.Row * sheet::kCell + y, c);
      }
    }
  }

  // A ring between radii r0 and r1, its alpha scaled by `alpha`.
  void Ring(sheet::Cell cell, double r0, double r1, Rgba c) {
    const double center = sheet::kCell / 2.0;
    for (int y = 0; y < sheet::kCell; ++y) {
      for (int x = 0; x < sheet::kCell; ++x) {
        const double d = std::hypot(x + 0.5 - center, y + 0.5 - center);
        // Both limits count, as an ellipse's rim does, so a ring that starts at an ellipse's
        // radius leaves no gap.
        if (d >= r0 && d <= r1) {
          Put(cell.Column * sheet::kCell + x, cell.Row * sheet::kCell + y, c);
        }
      }
    }
  }

 private:
  std::vector<std::uint8_t>& pixels;
};

sheet::Cell Next(sheet::Cell cell, int by) { return {cell.Column + by, cell.Row}; }

constexpr Rgba kPlayerBody{60, 200, 90, 255};
constexpr Rgba kPlayerDark{30, 120, 60, 255};
constexpr Rgba kGun{200, 200, 210, 255};
constexpr Rgba kEye{250, 250, 250, 255};
constexpr Rgba kPupil{20, 20, 30, 255};
constexpr Rgba kEnemyBody{220, 50, 60, 255};
constexpr Rgba kEnemyDark{130, 20, 40, 255};

// Feet come first, so the body hides their tops; eye, pupil and gun go over the body. Body and eye
// rise a pixel in odd frames while the gun stays level. Frame 0, with both feet down, also serves
// as the standing pose.
void DrawPlayer(Canvas& c) {
  for (int f = 0; f < sheet::kWalkFrames; ++f) {
    const sheet::Cell cell = Next(sheet::kPlayer, f);
    // Feet that step in turn: frames 1 and 3 lift one foot each.
    const int left = f == 1 ? 2 : 0;
    const int right = f == 3 ? 2 : 0;
    c.Box(cell, 9, 25 - left, 5, 4, kPlayerDark);
    c.Box(cell, 18, 25 - right, 5, 4, kPlayerDark);
    c.Ellipse(cell, 16, 16 - (f % 2), 10, 11, kPlayerBody);
    // Facing right: the eye and the gun are on the right.
    c.Ellipse(cell, 20, 12 - (f % 2), 3.5, 3.5, kEye);
    c.Box(cell, 21, 11 - (f % 2), 2, 2, kPupil);
    c.Box(cell, 22, 17, 9, 4, kGun);
  }
}

void DrawEnemy(Canvas& c) {
  for (int f = 0; f < sheet::kWalkFrames; ++f) {
    const sheet::Cell cell = Next(sheet::kEnemy, f);
    // The factor goes 1, 1.12, 1, 0.88 over the four frames. The height is divided by it, so the
    // body's area stays the same: frame 1 has radii of about 13.4 and 9.8.
    const double squash = 1 + 0.12 * std::sin(f * std::numbers::pi / 2);
    c.Ellipse(cell, 16, 17, 12 * squash, 11 / squash, kEnemyBody);
    c.Ellipse(cell, 16, 22, 8 * squash, 4, kEnemyDark);
    c.Box(cell, 10, 12, 4, 3, kEye);
    c.Box(cell, 18, 12, 4, 3, kEye);
    // Horns that wave with the step.
    c.Box(cell, 7 + (f % 2), 4, 3, 5, kEnemyDark);
    c.Box(cell, 22 - (f % 2), 4, 3, 5, kEnemyDark);
  }
}

void DrawEffects(Canvas& c) {
  c.Ellipse(sheet::kBullet, 16, 16, 5, 5, {255, 230, 60, 255});
  c.Ellipse(sheet::kBullet, 16, 16, 2.5, 2.5, {255, 255, 220, 255});
  // The muzzle flash: a star, dim at its tips so added light falls off.
  for (int y = 0; y < sheet::kCell; ++y) {
    for (int x = 0; x < sheet::kCell; ++x) {
      const double dx = std::abs(x + 0.5 - 16);
      const double dy = std::abs(y + 0.5 - 16);
      // The smaller distance counts three times, so the star reaches 16 along the axes but only 4
      // each way on the diagonals.
      const double star = std::min(dx, dy) * 3 + std::max(dx, dy);
      if (star < 16) {
        // star is at least 2, at the four middle pixels, so v starts at 223 and fits a byte.
        const auto v = static_cast<std::uint8_t>(255 * (1 - star / 16));
        c.Put(sheet::kMuzzle.Column * sheet::kCell + x, sheet::kMuzzle.Row * sheet::kCell + y,
              {255, v, static_cast<std::uint8_t>(v / 3), v});
      }
    }
  }
  for (int f = 0; f < sheet::kBlastFrames; ++f) {
    // Radii of 4, 7.5, 11 and 14.5 fit the half cell of 16. The core takes the inner 0.6 and its
    // alpha falls from 255 to 75, while the ring round it stays opaque.
    const double r = 4 + f * 3.5;
    c.Ellipse(Next(sheet::kBlast, f), 16, 16, r * 0.6, r * 0.6,
              {255, 240, 180, static_cast<std::uint8_t>(255 - f * 60)});
    c.Ring(Next(sheet::kBlast, f), r * 0.6, r, {255, 140, 40, 255});
  }
  c.Ellipse(sheet::kShadow, 16, 16, 13, 6, {0, 0, 0, 110});
  // The arms cross the ring at the same alpha; since pixels are replaced, the crossings are no
  // denser than the rest.
  c.Ring(sheet::kCrosshair, 8, 10, {255, 255, 255, 230});
  c.Box(sheet::kCrosshair, 15, 2, 2, 8, {255, 255, 255, 230});
  c.Box(sheet::kCrosshair, 15, 22, 2, 8, {255, 255, 255, 230});
  c.Box(sheet::kCrosshair, 2, 15, 8, 2, {255, 255, 255, 230});
  c.Box(sheet::kCrosshair, 22, 15, 8, 2, {255, 255, 255, 230});
}

// The 32s here are kCell written out and must follow it. The floor's light line is on the top and
// left only, so neighboring tiles share one line, not two.
void DrawTiles(Canvas& c) {
  c.Box(sheet::kFloor, 0, 0, 32, 32, {32, 36, 52, 255});
  c.Box(sheet::kFloor, 0, 0, 32, 1, {42, 47, 66, 255});
  c.Box(sheet::kFloor, 0, 0, 1, 32, {42, 47, 66, 255});
  c.Box(sheet::kFloor, 14, 14, 4, 4, {38, 42, 60, 255});
  c.Box(sheet::kWall, 0, 0, 32, 32, {90, 80, 110, 255});
  c.Box(sheet::kWall, 0, 15, 32, 2, {60, 52, 76, 255});
  // The upper joint lies midway between the two lower ones, so the bricks are staggered.
  c.Box(sheet::kWall, 15, 0, 2, 15, {60, 52, 76, 255});
  c.Box(sheet::kWall, 7, 17, 2, 15, {60, 52, 76, 255});
  c.Box(sheet::kWall, 23, 17, 2, 15, {60, 52, 76, 255});
  c.Box(sheet::kWhite, 0, 0, 32, 32, {255, 255, 255, 255});
}

// A 5x7 font: seven rows per glyph, in sheet::kGlyphs' order.
using Glyph = std::array<const char*, 7>;
// The size comes from kGlyphs, but a missing row would still compile and leave null pointers for
// DrawFont to read, so add a character and its row together. At 6 pixels each, at most 42 glyphs
// fit the sheet's width.
constexpr std::array<Glyph, sheet::kGlyphs.size()> kFont = {{
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // space
}};

void DrawFont(Canvas& c) {
  for (std::size_t g = 0; g < kFont.size(); ++g) {
    for (int y = 0; y < 7; ++y) {
      for (int x = 0; x < 5; ++x) {
        if (kFont[g][static_cast<std::size_t>(y)][x] == '#') {
          // Unlit pixels stay transparent, and so do the sixth column and the eighth row. A is
          // glyph 10, so it starts at x = 60.
          c.Put(static_cast<int>(g) * sheet::kGlyphW + x, sheet::kFontTop + y,
                {255, 255, 255, 255});
        }
      }
    }
  }
}

}  // namespace

std::vector<std::uint8_t> DrawSheet() {
  // All zeros means transparent, the background of the cells. The five calls paint separate rows
  // of cells and the strip below, so their order is free.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight * 4), 0);
  Canvas canvas(pixels);
  DrawPlayer(canvas);
  DrawEnemy(canvas);
  DrawEffects(canvas);
  DrawTiles(canvas);
  DrawFont(canvas);
  return pixels;
}

}  // namespace arena::sheet
