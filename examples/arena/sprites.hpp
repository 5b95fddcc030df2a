#pragma once

// Sprites cut from the arena's sheet, and the small conversions the views
// share between the rules' plain values and the framework's.

#include <cstdint>
#include <memory>

#include <sapling/sapling.hpp>

#include "rules.hpp"
#include "sheet.hpp"

namespace arena {

using Sprite = std::shared_ptr<sapling::node::Sprite2D>;
using Walker = std::shared_ptr<sapling::node::AnimatedSprite2D>;
using Sheet = std::shared_ptr<sapling::rendering::Texture2D>;

inline constexpr double kHalfCell = sheet::kCell / 2.0;

// The sheet's cell `cell`, or the one `offset` cells to its right.
[[nodiscard]] sapling::core::Rect2D CellRect(sheet::Cell cell, int offset = 0);

// A sprite of one cell, centered on its position, drawn at depth `z`.
[[nodiscard]] Sprite NewCellSprite(const Sheet& sheet, sheet::Cell cell, int z);

// A sprite with the sheet's walk cycle from `cell` ("walk", looping at
// `fps`) and its first frame alone ("stand"), centered on its position.
[[nodiscard]] Walker NewWalker(const Sheet& sheet, sheet::Cell cell, int z, double fps);

// An opacity from a fraction, clamped to 0..1.
[[nodiscard]] std::uint8_t Alpha(double fraction);

[[nodiscard]] inline Vec ToVec(sapling::core::Vector2 v) { return {v.X, v.Y}; }
[[nodiscard]] inline sapling::core::Vector2 ToVector(Vec v) { return {v.X, v.Y}; }

}  // namespace arena
