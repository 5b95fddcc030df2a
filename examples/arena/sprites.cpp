/*
 * Turns sheet cells into pixel rectangles and builds the centered sprites and walkers that show
 * them.
 */
#include "sprites.hpp"

#include <algorithm>
#include <utility>

namespace arena {

namespace core = sapling::core;
namespace node = sapling::node;

core::Rect2D CellRect(sheet::Cell cell, int offset) {
  // The blast's second frame, column 2 plus offset 1 in row 2, starts at x = 96, y = 64.
  return {static_cast<double>((cell.Column + offset) * sheet::kCell),
          static_cast<double>(cell.Row * sheet::kCell), static_cast<double>(sheet::kCell),
          static_cast<double>(sheet::kCell)};
}

Sprite NewCellSprite(const Sheet& sheet, sheet::Cell cell, int z) {
  Sprite sprite = node::NewSprite2D(sheet);
  sprite->Region = CellRect(cell);
  sprite->Origin = core::Vector2{kHalfCell, kHalfCell};  // centered on its position
  sprite->ZIndex = z;
  return sprite;
}

Walker NewWalker(const Sheet& sheet, sheet::Cell cell, int z, double fps) {
  Walker walker = node::NewAnimatedSprite2D(sheet);
  walker->Region = CellRect(cell);
  walker->Origin = core::Vector2{kHalfCell, kHalfCell};
  walker->ZIndex = z;
  node::AnimationClip walk{.Fps = fps};
  for (int f = 0; f < sheet::kWalkFrames; ++f) {
    walk.Frames.push_back(CellRect(cell, f));
  }
  // A braced list runs in order, so both clips are added before Play asks for one. A failure is
  // only logged; the walker is returned all the same.
  for (const core::Error& err :
       {walker->AddClip("walk", std::move(walk)),
        walker->AddClip("stand", {.Frames = {CellRect(cell)}}), walker->Play("stand")}) {
    if (err) {
      core::Log("Arena: " + err.Message());
    }
  }
  return walker;
}

std::uint8_t Alpha(double fraction) {
  // Clamping first keeps the result within a byte; the cast truncates, so 0.5 gives 127.
  return static_cast<std::uint8_t>(std::clamp(fraction, 0.0, 1.0) * 255);
}

}  // namespace arena
