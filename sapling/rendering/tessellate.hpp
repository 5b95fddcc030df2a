#pragma once

// Shapes cut into triangles, in window pixels, for renderers that draw
// triangle lists. Pure functions over points: no renderer, no SDL.

#include <cstddef>
#include <span>
#include <vector>

#include "sapling/core/vector2.hpp"

namespace sapling::rendering::detail {

// Vertices as x, y pairs, three to a triangle: what the output vectors hold.
using Triangles = std::vector<float>;

// How many straight pieces make a circle of this many pixels' radius: short
// enough not to show, bounded both ways.
[[nodiscard]] std::size_t CircleSegments(double radius) noexcept;
// `count` points round the circle, clockwise on screen from the right.
void CirclePoints(core::Vector2 center, double radius, std::size_t count,
                  std::vector<core::Vector2>& out);

// The ring moved inward by `width` along each edge, corners mitred, for a
// convex ring of either winding. False when the outline would fill it (the
// offset edges cross, or any side would vanish or point backwards); `out` is
// then unspecified.
[[nodiscard]] bool InsetConvex(std::span<const core::Vector2> ring, double width,
                               std::vector<core::Vector2>& out);

// A convex ring filled: a fan from its first point.
void AppendFan(std::span<const core::Vector2> ring, Triangles& out);
// The closed band between a ring and its inset (same count, same order).
void AppendBand(std::span<const core::Vector2> outer, std::span<const core::Vector2> inner,
                Triangles& out);
// A segment `width` wide, ends cut square; nothing for one of no length.
void AppendThickLine(core::Vector2 from, core::Vector2 to, double width, Triangles& out);

// Whether a ring is a convex polygon with an area: every corner turns the
// same way and the turns add up to one round (a star's add up to two).
// Repeated points and straight corners are passed over.
[[nodiscard]] bool IsConvex(std::span<const core::Vector2> ring) noexcept;

// Twice the signed area: positive when the ring winds clockwise on screen.
[[nodiscard]] double SignedArea2(std::span<const core::Vector2> ring) noexcept;

}  // namespace sapling::rendering::detail
