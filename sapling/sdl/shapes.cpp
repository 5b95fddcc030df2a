// SdlRenderer2D's shapes: rectangles, lines, circles and convex polygons, cut
// into triangles by rendering/tessellate into the renderer's geometry queue,
// which draws them.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "rendering/tessellate.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sdl/geometry_queue.hpp"
#include "sdl/sdl_blend.hpp"
#include "sdl/sdl_error.hpp"

namespace sapling::sdl {

// The outline's points while a shape is cut; its triangles go into the
// geometry queue.
struct SdlRenderer2D::ShapeBuffers {
  // The outer outline in window pixels, in order around the shape.
  std::vector<core::Vector2> ring;
  // The inner edge of an outline, also in window pixels. A filled shape leaves it empty.
  std::vector<core::Vector2> inset;
};

namespace {

namespace tess = rendering::detail;

// World to window pixels through the same transform as textures, screen
// space included.
struct ShapeView {
  rendering::View view;
  // Factor from world lengths to pixels. It is an absolute value because a mirrored camera must
  // not give a negative width or radius: a zoom of -2 still doubles lengths.
  double zoom = 1;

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
// Also false for NaN and infinity, since neither compares below the limit, so a ring that passes
// AllNear is finite too.
bool Near(core::Vector2 p) noexcept {
  return std::abs(p.X) < kFarthest && std::abs(p.Y) < kFarthest;
}
bool AllNear(const std::vector<core::Vector2>& points) noexcept {
  return std::all_of(points.begin(), points.end(), Near);
}

// Turns `p` about the origin. At 90 degrees (cosine 0, sine 1) the point (1, 0) becomes (0, 1).
// Callers pass points relative to the pivot and add the pivot afterwards.
core::Vector2 Turned(core::Vector2 p, double cosA, double sinA) noexcept {
  return {p.X * cosA - p.Y * sinA, p.X * sinA + p.Y * cosA};
}

// A filled rectangle that is not turned: one SDL_RenderFillRectF, clipped
// well outside the window so any size reaches SDL as a float.
core::Error FillUpright(SDL_Renderer* renderer, const rendering::DrawRectInput& input,
                        const ShapeView& view) {
  // This path never reaches drawTriangles, so it makes the same check for itself.
  if (renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  const core::Rect2D& r = input.Rect;
  const core::Vector2 a = view.ToScreen({r.X, r.Y});
  const core::Vector2 b = view.ToScreen({r.X + r.W, r.Y + r.H});
  // Finite input can still overflow in X + W or in the transform. Such a rectangle draws nothing,
  // and the clamp below never sees a NaN, which it would pass through.
  if (!Finite(a) || !Finite(b)) {
    return core::NoError();
  }
  // Clamping only moves upright edges that are already far off the window, so the visible part is
  // unchanged. A rectangle from -1e9 to 1e9 becomes -16777216 to 16777216. A turned shape could
  // not be cut this way without bending its edges.
  const auto clip = [](double v) { return std::clamp(v, -kFarthest, kFarthest); };
  // The minimum and maximum order the corners whichever way round the transform puts them.
  const double left = clip(std::min(a.X, b.X));
  const double top = clip(std::min(a.Y, b.Y));
  const double right = clip(std::max(a.X, b.X));
  const double bottom = clip(std::max(a.Y, b.Y));
  // A rectangle wholly past the limit collapses here: edges at 2e7 and 3e7 both clamp to 16777216,
  // leaving no width.
  if (!(right > left) || !(bottom > top)) {
    return core::NoError();
  }
  const SDL_FRect rect{static_cast<float>(left), static_cast<float>(top),
                       static_cast<float>(right - left), static_cast<float>(bottom - top)};
  // The calls stop at the first failure, so the error text read below belongs to that call.
  if (SDL_SetRenderDrawBlendMode(renderer, detail::ToSdlBlend(input.Blend)) < 0 ||
      SDL_SetRenderDrawColor(renderer, input.Color.R, input.Color.G, input.Color.B, input.Color.A) <
          0 ||
      SDL_RenderFillRectF(renderer, &rect) < 0) {
    return core::Error(detail::ResultErrorText());
  }
  return core::NoError();
}

// The rectangle's corners, turned about its center, on screen.
void RectRing(const rendering::DrawRectInput& input, const ShapeView& view,
              std::vector<core::Vector2>& ring) {
  const core::Rect2D& r = input.Rect;
  const double angle = input.Rotation * std::numbers::pi / 180;
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  // For X 10, Y 20, W 40, H 20 the center is (30, 30) and the half sizes are 20 and 10. Turned by
  // 90 degrees, the corner (-20, -10) becomes (10, -20) and lands at (40, 10) in the world.
  const core::Vector2 center{r.X + r.W / 2, r.Y + r.H / 2};
  const double hw = r.W / 2;
  const double hh = r.H / 2;
  // The corners go around the edge in turn. Any other order would make the ring cross itself.
  for (const core::Vector2 corner : {core::Vector2{-hw, -hh}, core::Vector2{hw, -hh},
                                     core::Vector2{hw, hh}, core::Vector2{-hw, hh}}) {
    ring.push_back(view.ToScreen(center.Add(Turned(corner, cosA, sinA))));
  }
}

// A convex ring filled, or its outline `width` wide where an inset fits
// inside it (filled otherwise).
void AppendRing(const std::vector<core::Vector2>& ring, std::vector<core::Vector2>& inset,
                bool filled, double width, tess::Triangles& out) {
  // `width` is in pixels, like the ring, and is ignored for a filled shape.
  if (filled || !tess::InsetConvex(ring, width, inset)) {
    tess::AppendFan(ring, out);
  } else {
    tess::AppendBand(ring, inset, out);
  }
}

}  // namespace

// Made on first use, then reused: clearing keeps the vectors' capacity. The next call empties both
// lists, so a shape must be done with them by then.
SdlRenderer2D::ShapeBuffers& SdlRenderer2D::shapeBuffers() {
  if (!shapes) {
    shapes = std::make_shared<ShapeBuffers>();
  }
  ShapeBuffers& buffers = *shapes;
  buffers.ring.clear();
  buffers.inset.clear();
  return buffers;
}

// Sends the triangles gathered since StartTriangles, so each shape calls that and appends before
// it comes here.
core::Error SdlRenderer2D::drawTriangles(const rendering::Color& color,
                                         rendering::BlendMode blend) {
  SDL_Renderer* const renderer = context->renderer;
  if (renderer == nullptr) {
    return core::Error("renderer has been destroyed");
  }
  return geometry->SendTriangles(renderer, SDL_Color{color.R, color.G, color.B, color.A},
                                 detail::ToSdlBlend(blend));
}

core::Error SdlRenderer2D::DrawRect(const rendering::DrawRectInput& input) {
  // What is queued goes out before the shape, which keeps drawing in call order. If that fails,
  // the shape is not drawn.
  if (core::Error err = Flush()) {
    return err;
  }
  const core::Rect2D& r = input.Rect;
  // Input that describes no visible shape is skipped without an error. Thickness counts only for
  // outlines, so a filled rectangle may carry any value there.
  if (!Finite(r.X) || !Finite(r.Y) || !Finite(r.W) || !Finite(r.H) || !Finite(input.Rotation) ||
      !(r.W > 0) || !(r.H > 0) ||
      (!input.Filled && !(Finite(input.Thickness) && input.Thickness > 0))) {
    return core::NoError();
  }
  const ShapeView view(GetView());
  // Whole turns such as 0, 360 or -720 leave the rectangle upright, so it needs no triangles.
  // Outlines always take the ring path.
  if (input.Filled && std::fmod(input.Rotation, 360.0) == 0) {
    return FillUpright(context->renderer, input, view);
  }
  ShapeBuffers& buffers = shapeBuffers();
  tess::Triangles& out = geometry->StartTriangles();
  RectRing(input, view, buffers.ring);
  // Returning here sends nothing. One far corner drops the whole rectangle, unlike the upright
  // path, which clips.
  if (!AllNear(buffers.ring)) {
    return core::NoError();
  }
  AppendRing(buffers.ring, buffers.inset, input.Filled, view.Width(input.Thickness), out);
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
  if (!Finite(from) || !Finite(to) || !Near(from) || !Near(to)) {
    return core::NoError();
  }
  // A width of 0.2 at zoom 2 would be 0.4 pixels and is drawn as 1.
  tess::AppendThickLine(from, to, view.Width(input.Width), geometry->StartTriangles());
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
  const core::Vector2 center = view.ToScreen(input.Center);
  // Scaled without the one-pixel minimum that widths get, so a circle can shrink to nothing; at
  // zoom 0 it is skipped below.
  const double radius = input.Radius * view.zoom;
  if (!Finite(center) || !Finite(radius) || !(radius > 0) || !Near(center) ||
      !(radius < kFarthest)) {
    return core::NoError();
  }
  ShapeBuffers& buffers = shapeBuffers();
  tess::Triangles& out = geometry->StartTriangles();
  // Taken from the radius in pixels, so the number of pieces follows the size on screen rather
  // than in the world.
  const std::size_t pieces = tess::CircleSegments(radius);
  tess::CirclePoints(center, radius, pieces, buffers.ring);
  // A filled circle counts as an outline as wide as its radius, which picks the fan below. With
  // radius 10 and zoom 2, a thickness of 3 gives a band from 20 in to 14, while 12 gives 24, more
  // than the radius, and fills the circle.
  const double width = input.Filled ? radius : view.Width(input.Thickness);
  if (width >= radius) {
    tess::AppendFan(buffers.ring, out);
  } else {
    // The same `pieces` as the outer ring, so the two rings match point for point in the band.
    tess::CirclePoints(center, radius - width, pieces, buffers.inset);
    tess::AppendBand(buffers.ring, buffers.inset, out);
  }
  return drawTriangles(input.Color, input.Blend);
}

core::Error SdlRenderer2D::DrawPolygon(const rendering::DrawPolygonInput& input) {
  if (core::Error err = Flush()) {
    return err;
  }
  // Too many points is reported as an error, while the other unusable input below just draws
  // nothing.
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
    // Points are relative to Origin, which is also the pivot: each is turned first, then moved,
    // then taken to the screen.
    buffers.ring.push_back(view.ToScreen(input.Origin.Add(Turned(p, cosA, sinA))));
  }
  // Judged on screen, where the points are final: a fan only fills a convex
  // ring as its outline shows.
  if (!AllNear(buffers.ring) || !tess::IsConvex(buffers.ring)) {
    return core::NoError();
  }
  AppendRing(buffers.ring, buffers.inset, input.Filled, view.Width(input.Thickness),
             geometry->StartTriangles());
  return drawTriangles(input.Color, input.Blend);
}

}  // namespace sapling::sdl
