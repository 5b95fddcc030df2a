#include "rendering/tessellate.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sapling::rendering::detail {

namespace {

void Push(core::Vector2 p, Triangles& out) {
  out.push_back(static_cast<float>(p.X));
  out.push_back(static_cast<float>(p.Y));
}

void PushTriangle(core::Vector2 a, core::Vector2 b, core::Vector2 c, Triangles& out) {
  Push(a, out);
  Push(b, out);
  Push(c, out);
}

}  // namespace

std::size_t CircleSegments(double radius) noexcept {
  constexpr double kPieceLength = 2;  // pixels of edge per piece
  constexpr std::size_t kFewest = 12;
  constexpr std::size_t kMost = 1024;
  const double pieces = std::ceil(2 * std::numbers::pi * radius / kPieceLength);
  if (!(pieces > static_cast<double>(kFewest))) {
    return kFewest;
  }
  return pieces >= static_cast<double>(kMost) ? kMost : static_cast<std::size_t>(pieces);
}

void CirclePoints(core::Vector2 center, double radius, std::size_t count,
                  std::vector<core::Vector2>& out) {
  out.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
    out.push_back({center.X + radius * std::cos(a), center.Y + radius * std::sin(a)});
  }
}

double SignedArea2(std::span<const core::Vector2> ring) noexcept {
  double area = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const core::Vector2& a = ring[i];
    const core::Vector2& b = ring[(i + 1) % ring.size()];
    area += a.X * b.Y - b.X * a.Y;
  }
  return area;
}

bool IsConvex(std::span<const core::Vector2> ring) noexcept {
  const std::size_t n = ring.size();
  if (n < 3) {
    return false;
  }
  // Edges of no length are skipped; each corner is measured between the
  // last edge that had one and the next.
  double lastX = 0;
  double lastY = 0;
  bool haveLast = false;
  double firstX = 0;
  double firstY = 0;
  int sign = 0;
  double turned = 0;
  const auto corner = [&](double dx, double dy) {
    const double cross = lastX * dy - lastY * dx;
    const double dot = lastX * dx + lastY * dy;
    // A point on the edge between its neighbors, moved off it by rounding
    // (a turned polygon), counts as straight rather than as a dent.
    const double straight = 1e-9 * std::hypot(lastX, lastY) * std::hypot(dx, dy);
    if (std::abs(cross) > straight) {
      const int here = cross > 0 ? 1 : -1;
      if (sign != 0 && here != sign) {
        return false;
      }
      sign = here;
    } else if (dot < 0) {
      return false;  // the outline doubles back on itself
    }
    turned += std::atan2(std::abs(cross) > straight ? cross : 0.0, dot);
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const core::Vector2& a = ring[i];
    const core::Vector2& b = ring[(i + 1) % n];
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    if (dx == 0 && dy == 0) {
      continue;
    }
    if (!haveLast) {
      firstX = dx;
      firstY = dy;
      haveLast = true;
    } else if (!corner(dx, dy)) {
      return false;
    }
    lastX = dx;
    lastY = dy;
  }
  if (!haveLast || !corner(firstX, firstY) || sign == 0) {
    return false;  // one point, or all on one line
  }
  // One round is 2 pi; a star winds twice or more.
  return std::abs(turned) < 3 * std::numbers::pi && SignedArea2(ring) != 0;
}

bool InsetConvex(std::span<const core::Vector2> ring, double width,
                 std::vector<core::Vector2>& out) {
  out.clear();
  const std::size_t n = ring.size();
  const double area = SignedArea2(ring);
  if (n < 3 || area == 0) {
    return false;
  }
  // Screen y points down, so a clockwise ring has positive area and its
  // inside lies to the right of each edge, along (-dy, dx).
  const double side = area > 0 ? 1 : -1;
  const auto inward = [&](std::size_t from) {
    const core::Vector2& a = ring[from];
    const core::Vector2& b = ring[(from + 1) % n];
    const double dx = b.X - a.X;
    const double dy = b.Y - a.Y;
    const double len = std::hypot(dx, dy);
    return len > 0 ? core::Vector2{-dy / len * side, dx / len * side} : core::Vector2{0, 0};
  };
  for (std::size_t i = 0; i < n; ++i) {
    const core::Vector2 before = inward((i + n - 1) % n);
    const core::Vector2 after = inward(i);
    const double cosine = before.X * after.X + before.Y * after.Y;
    // A corner sharper than this would throw its mitre far across the shape.
    if (cosine < -0.99) {
      return false;
    }
    const double scale = width / (1 + cosine);
    out.push_back(
        {ring[i].X + (before.X + after.X) * scale, ring[i].Y + (before.Y + after.Y) * scale});
  }
  // An inset that turned inside out, or shrank to nothing, means the outline
  // covers the whole shape. Turned by half a round (a square inset past half
  // its side) it keeps its winding, so each side is checked to still point
  // the way it did: a band to a side that flipped covers pixels twice.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    const double dx = ring[j].X - ring[i].X;
    const double dy = ring[j].Y - ring[i].Y;
    if ((dx != 0 || dy != 0) && !(dx * (out[j].X - out[i].X) + dy * (out[j].Y - out[i].Y) > 0)) {
      return false;
    }
  }
  const double inner = SignedArea2(out);
  return inner * area > 0 && std::abs(inner) < std::abs(area);
}

void AppendFan(std::span<const core::Vector2> ring, Triangles& out) {
  for (std::size_t i = 1; i + 1 < ring.size(); ++i) {
    PushTriangle(ring[0], ring[i], ring[i + 1], out);
  }
}

void AppendBand(std::span<const core::Vector2> outer, std::span<const core::Vector2> inner,
                Triangles& out) {
  const std::size_t n = std::min(outer.size(), inner.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i + 1) % n;
    PushTriangle(outer[i], outer[j], inner[j], out);
    PushTriangle(outer[i], inner[j], inner[i], out);
  }
}

void AppendThickLine(core::Vector2 from, core::Vector2 to, double width, Triangles& out) {
  const double dx = to.X - from.X;
  const double dy = to.Y - from.Y;
  const double len = std::hypot(dx, dy);
  if (!(len > 0)) {
    return;
  }
  const double nx = -dy / len * width / 2;
  const double ny = dx / len * width / 2;
  const core::Vector2 a{from.X + nx, from.Y + ny};
  const core::Vector2 b{to.X + nx, to.Y + ny};
  const core::Vector2 c{to.X - nx, to.Y - ny};
  const core::Vector2 d{from.X - nx, from.Y - ny};
  PushTriangle(a, b, c, out);
  PushTriangle(a, c, d, out);
}

}  // namespace sapling::rendering::detail
