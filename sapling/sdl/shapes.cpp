// SdlRenderer2D's shapes: rectangles, lines, circles and convex polygons, cut
// into triangles by rendering/tessellate and drawn with SDL_RenderGeometryRaw.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rendering/tessellate.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sdl/sdl_blend.hpp"
#include "sdl/sdl_error.hpp"

namespace sapling::sdl {

// Scratch space reused from one shape to the next. `ring` takes the outer outline in window
// pixels, `inset` the inner outline of an unfilled shape, and `triangles` the flat x, y floats
// that drawTriangles sends to SDL.
struct SdlRenderer2D::ShapeBuffers {
  rendering::detail::Triangles triangles;
  std::vector<core::Vector2> ring;
  std::vector<core::Vector2> inset;
};

namespace {

namespace tess = rendering::detail;

// World to window pixels through the same transform as textures, screen
// space included.
struct ShapeView {
  rendering::View view;
  double zoom = 1;

  // The absolute value keeps widths and radii positive when the camera zoom is negative.
  // Screen-space views ignore the zoom, so their lengths are already pixels.
  explicit ShapeView(const rendering::View& v) noexcept
      : view(v), zoom(v.ScreenSpace ? 1.0 : std::abs(v.Camera.Zoom)) {}

  [[nodiscard]] core::Vector2 ToScreen(core::Vector2 p) const noexcept {
    return rendering::WorldToWindow(p, view);
  }
  // A width on screen: never below a pixel, so thin lines never vanish.
  [[nodiscard]] double Width(double world) const noexcept { return std::max(1.0, world * zoom); }
};

// Beyond this many pixels from the window a vertex is not handed to SDL,
// whose rasterizers work in fixed point: the shape is left out.
constexpr double kFarthest = 16777216;

bool Finite(double v) noexcept { return std::isfinite(v); }
bool Finite(core::Vector2 p) noexcept { return Finite(p.X) && Finite(p.Y); }
// A NaN coordinate fails both comparisons and an infinite one exceeds the limit, so AllNear needs
// no separate Finite check.
bool Near(core::Vector2 p) noexcept {
  return std::abs(p.X) < kFarthest && std::abs(p.Y) < kFarthest;
}
bool AllNear(const std::vector<core::Vector2>& points) noexcept {
  return std::all_of(points.begin(), points.end(), Near);
}

// Rotates about (0, 0). Callers compute the cosine and sine once per shape and add the centre or
// origin afterwards.
core::Vector2 Turned(core::Vector2 p, double cosA, double sinA) noexcept {
  return {p.X * cosA - p.Y * sinA, p.X * sinA + p.Y * cosA};
}

}  // namespace

// Creates the buffers on first use and empties them on each call, so a shape calls this once,
// before filling them. A second call would discard the points gathered so far.
SdlRenderer2D::ShapeBuffers& SdlRenderer2D::shapeBuffers() {
  if (!shapes) {
    shapes = std::make_shared<ShapeBuffers>();
  }
  ShapeBuffers& buffers = *shapes;
  buffers.triangles.clear();
  buffers.ring.clear();
  buffers.inset.clear();
  return buffers;
}

// Draws whatever `shapes->triangles` holds, so shapeBuffers() must have run first; until then
// `shapes` may still be null.
core::Error SdlRenderer2D::drawTriangles(const rendering::Color& color,
                                         rendering::BlendMode blend) {
  SDL_Renderer* const renderer = context->renderer;
  if (renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  // Two floats make a vertex and, with no index array, each three vertices in a row make a
  // triangle: 12 floats are 6 vertices, or 2 triangles.
  const rendering::detail::Triangles& xy = shapes->triangles;
  if (xy.empty()) {
    return core::NoError();
  }
  const SDL_Color sdlColor{color.R, color.G, color.B, color.A};
  if (SDL_SetRenderDrawBlendMode(renderer, detail::ToSdlBlend(blend)) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  // One colour for every vertex: a stride of 0 reads the same one each time.
  if (SDL_RenderGeometryRaw(renderer, nullptr, xy.data(), 2 * sizeof(float), &sdlColor, 0, nullptr,
                            0, static_cast<int>(xy.size() / 2), nullptr, 0, 0) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

// A filled, unturned rectangle goes straight to SDL as a rect; a turned or outlined one is built
// as a ring of corners and cut into triangles.
core::Error SdlRenderer2D::DrawRect(const rendering::DrawRectInput& input) {
  if (core::Error err = Flush()) {
    return err;
  }
  const core::Rect2D& r = input.Rect;
  // Unusable input draws nothing and is not an error. Thickness is checked only for outlines,
  // since a filled shape never reads it.
  if (!Finite(r.X) || !Finite(r.Y) || !Finite(r.W) || !Finite(r.H) || !Finite(input.Rotation) ||
      !(r.W > 0) || !(r.H > 0) ||
      (!input.Filled && !(Finite(input.Thickness) && input.Thickness > 0))) {
    return core::NoError();
  }
  const ShapeView view(GetView());
  // Whole turns count as unrotated: 720 and -360 both leave a remainder of zero, while 90 takes
  // the triangle path.
  const bool square = std::fmod(input.Rotation, 360.0) == 0;

  if (input.Filled && square) {
    SDL_Renderer* const renderer = context->renderer;
    if (renderer == nullptr) {
      return core::Error("renderer has been destroyed");
    }
    const core::Vector2 a = view.ToScreen({r.X, r.Y});
    const core::Vector2 b = view.ToScreen({r.X + r.W, r.Y + r.H});
    if (!Finite(a) || !Finite(b)) {
      return core::NoError();
    }
    // Clipped well outside the window, so any size reaches SDL as a float.
    const auto clip = [](double v) { return std::clamp(v, -kFarthest, kFarthest); };
    // The transform may swap the corners, so min and max restore the order. An edge at -1e9 with
    // its opposite at 100 becomes left -16777216 and width 16777316, which still ends at 100.
    const double left = clip(std::min(a.X, b.X));
    const double top = clip(std::min(a.Y, b.Y));
    const double right = clip(std::max(a.X, b.X));
    const double bottom = clip(std::max(a.Y, b.Y));
    // A rectangle wholly beyond one limit has both edges clamped to the same value, leaving no
    // width or height to draw.
    if (!(right > left) || !(bottom > top)) {
      return core::NoError();
    }
    const SDL_FRect rect{static_cast<float>(left), static_cast<float>(top),
                         static_cast<float>(right - left), static_cast<float>(bottom - top)};
    if (SDL_SetRenderDrawBlendMode(renderer, detail::ToSdlBlend(input.Blend)) < 0 ||
        SDL_SetRenderDrawColor(renderer, input.Color.R, input.Color.G, input.Color.B,
                               input.Color.A) < 0 ||
        SDL_RenderFillRectF(renderer, &rect) < 0) {
      return core::Error(detail::ResultErrorText());
    }
    return core::NoError();
  }

  ShapeBuffers& buffers = shapeBuffers();
  const double angle = input.Rotation * std::numbers::pi / 180;
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  const core::Vector2 centre{r.X + r.W / 2, r.Y + r.H / 2};
  const double hw = r.W / 2;
  const double hh = r.H / 2;
  // Corners are offsets from the centre, so the rectangle turns in place, and they are listed in
  // order around the outline. For a 4 by 2 rectangle turned 90 degrees, (-2, -1) becomes (1, -2).
  for (const core::Vector2 corner : {core::Vector2{-hw, -hh}, core::Vector2{hw, -hh},
                                     core::Vector2{hw, hh}, core::Vector2{-hw, hh}}) {
    buffers.ring.push_back(view.ToScreen(centre.Add(Turned(corner, cosA, sinA))));
  }
  if (!AllNear(buffers.ring)) {
    return core::NoError();
  }
  // An outline is a band between the ring and its inset. If InsetConvex returns false, the whole
  // ring is filled instead.
  if (input.Filled ||
      !tess::InsetConvex(buffers.ring, view.Width(input.Thickness), buffers.inset)) {
    tess::AppendFan(buffers.ring, buffers.triangles);
  } else {
    tess::AppendBand(buffers.ring, buffers.inset, buffers.triangles);
  }
  return drawTriangles(input.Color, input.Blend);
}

core::Error SdlRenderer2D::DrawLine(const rendering::DrawLineInput& input) {
  if (core::Error err = Flush()) {
    return err;
  }
  if (!Finite(input.From) || !Finite(input.To) || !Finite(input.Width) || !(input.Width > 0)) {
    return core::NoError();
  }
  const ShapeView view(GetView());
  const core::Vector2 from = view.ToScreen(input.From);
  const core::Vector2 to = view.ToScreen(input.To);
  // Both ends must be within range; a line with one distant end is left out whole, not shortened.
  if (!Finite(from) || !Finite(to) || !Near(from) || !Near(to)) {
    return core::NoError();
  }
  ShapeBuffers& buffers = shapeBuffers();
  tess::AppendThickLine(from, to, view.Width(input.Width), buffers.triangles);
  return drawTriangles(input.Color, input.Blend);
}

core::Error SdlRenderer2D::DrawCircle(const rendering::DrawCircleInput& input) {
  if (core::Error err = Flush()) {
    return err;
  }
  if (!Finite(input.Center) || !Finite(input.Radius) || !(input.Radius > 0) ||
      (!input.Filled && !(Finite(input.Thickness) && input.Thickness > 0))) {
    return core::NoError();
  }
  const ShapeView view(GetView());
  const core::Vector2 centre = view.ToScreen(input.Center);
  // A zoom of 0 gives a radius of 0, which the next check turns into drawing nothing.
  const double radius = input.Radius * view.zoom;
  if (!Finite(centre) || !Finite(radius) || !(radius > 0) || !Near(centre) ||
      !(radius < kFarthest)) {
    return core::NoError();
  }
  ShapeBuffers& buffers = shapeBuffers();
  // The count comes from the radius in pixels and is used for the inner ring too, so both outlines
  // are cut into the same number of pieces.
  const std::size_t pieces = tess::CircleSegments(radius);
  tess::CirclePoints(centre, radius, pieces, buffers.ring);
  // With a radius of 20 pixels and a zoom of 2, a thickness of 5 is 10 pixels and leaves an inner
  // radius of 10. A thickness of 12 is 24 pixels, which reaches the centre, so the circle is
  // filled. Because Width is at least 1, an outlined circle of radius 1 pixel or less is filled as
  // well.
  const double width = input.Filled ? radius : view.Width(input.Thickness);
  if (width >= radius) {
    tess::AppendFan(buffers.ring, buffers.triangles);
  } else {
    tess::CirclePoints(centre, radius - width, pieces, buffers.inset);
    tess::AppendBand(buffers.ring, buffers.inset, buffers.triangles);
  }
  return drawTriangles(input.Color, input.Blend);
}

core::Error SdlRenderer2D::DrawPolygon(const rendering::DrawPolygonInput& input) {
  if (core::Error err = Flush()) {
    return err;
  }
  // Too many points is reported as an error, unlike the unusable input below, which is skipped
  // silently.
  if (input.Points.size() > rendering::DrawPolygonInput::kMaxPolygonPoints) {
    return core::Error("A polygon has " + std::to_string(input.Points.size()) +
                       " points, more than " +
                       std::to_string(rendering::DrawPolygonInput::kMaxPolygonPoints));
  }
  if (input.Points.size() < 3 || !Finite(input.Origin) || !Finite(input.Rotation) ||
      (!input.Filled && !(Finite(input.Thickness) && input.Thickness > 0)) ||
      !std::all_of(input.Points.begin(), input.Points.end(),
                   [](core::Vector2 p) { return Finite(p); })) {
    return core::NoError();
  }
  const ShapeView view(GetView());
  ShapeBuffers& buffers = shapeBuffers();
  const double angle = input.Rotation * std::numbers::pi / 180;
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  for (const core::Vector2 p : input.Points) {
    // Points are relative to Origin: each is turned first and then moved, so the polygon rotates
    // about Origin and not about its own middle.
    buffers.ring.push_back(view.ToScreen(input.Origin.Add(Turned(p, cosA, sinA))));
  }
  // Judged on screen, where the points are final: a fan only fills a convex
  // ring as its outline shows.
  if (!AllNear(buffers.ring) || !tess::IsConvex(buffers.ring)) {
    return core::NoError();
  }
  // As with rectangles, an outline that cannot be inset falls back to a filled fan.
  if (input.Filled ||
      !tess::InsetConvex(buffers.ring, view.Width(input.Thickness), buffers.inset)) {
    tess::AppendFan(buffers.ring, buffers.triangles);
  } else {
    tess::AppendBand(buffers.ring, buffers.inset, buffers.triangles);
  }
  return drawTriangles(input.Color, input.Blend);
}

}  // namespace sapling::sdl
