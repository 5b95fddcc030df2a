#include "sdl/sprite_batch.hpp"

#include <cstring>
#include <utility>

#include "core/switch.hpp"

// Built with floating-point contraction off (see sapling/CMakeLists.txt): a
// fused multiply-add would round differently from SDL's own queueing.

namespace sapling::sdl::detail {

namespace {

// Quads sent at most in one call: 40 KiB of corners, coordinates and
// colors, written and read again while still in the cache.
constexpr std::size_t kMostQuads = 512;

// SDL's test for "no turn": a whole number of turns, as C converts it (an
// out-of-range conversion gives INT_MIN on the machines SDL runs on, which
// only -2^31 turns equals).
bool WholeTurns(double angle) noexcept {
  const double turns = angle / 360;
  if (!(turns >= -2147483648.0 && turns < 2147483648.0)) {
    return false;
  }
  return static_cast<double>(static_cast<int>(turns)) == turns;
}

}  // namespace

BatchOrder BatchOrderFor(SDL_Renderer* renderer) noexcept {
  SDL_RendererInfo info{};
  if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
      (info.flags & SDL_RENDERER_SOFTWARE) != 0) {
    return BatchOrder::None;
  }
  if (std::strcmp(info.name, "opengl") == 0) {
    return BatchOrder::Gl;
  }
  if (std::strcmp(info.name, "opengles2") == 0) {
    return BatchOrder::Gles2;
  }
  return BatchOrder::None;
}

bool BatchAllowedBy(const char* value) noexcept { return core::detail::SwitchAllows(value); }

namespace {

// An upright rectangle's four corners in SDL's order (top-left, top-right,
// bottom-right, bottom-left), as x, y pairs.
void SetCorners(float minX, float minY, float maxX, float maxY, float* out) noexcept {
  out[0] = minX;
  out[1] = minY;
  out[2] = maxX;
  out[3] = minY;
  out[4] = maxX;
  out[5] = maxY;
  out[6] = minX;
  out[7] = maxY;
}

// The texture coordinates of the copy's source (clipped to the texture) and
// its color at each corner; false where the source misses the texture.
bool CopyTexCoords(const BatchCopy& copy, int w, int h, const QuadSlots& out) noexcept {
  SDL_Rect src{0, 0, w, h};
  if (SDL_IntersectRect(&copy.src, &src, &src) == SDL_FALSE) {
    return false;
  }
  const float minu = static_cast<float>(src.x) / static_cast<float>(w);
  const float minv = static_cast<float>(src.y) / static_cast<float>(h);
  const float maxu = static_cast<float>(src.x + src.w) / static_cast<float>(w);
  const float maxv = static_cast<float>(src.y + src.h) / static_cast<float>(h);
  SetCorners(minu, minv, maxu, maxv, out.uv);
  for (int i = 0; i < 4; ++i) {
    out.colors[i] = copy.color;
  }
  return true;
}

// The unturned copy's corners: SDL skips an empty rectangle (and one off the
// viewport, which would show nothing anyway).
bool StraightCorners(const SDL_FRect& dst, float* xy) noexcept {
  if (dst.w <= 0.0F || dst.h <= 0.0F) {
    return false;
  }
  const float minx = dst.x;
  const float miny = dst.y;
  const float maxx = dst.x + dst.w;
  const float maxy = dst.y + dst.h;
  SetCorners(minx, miny, maxx, maxy, xy);
  return true;
}

// The corners turned about the copy's center and flipped, as SDL works them.
void TurnedCorners(const BatchCopy& copy, float* xy) noexcept {
  const SDL_FRect& dst = copy.dst;
  const float radians = static_cast<float>((3.14159265358979323846 * copy.angle) / 180.0);
  const float s = SDL_sinf(radians);
  const float c = SDL_cosf(radians);
  const float centerX = copy.center.x + dst.x;
  const float centerY = copy.center.y + dst.y;
  float minx = dst.x;
  float maxx = dst.x + dst.w;
  if ((copy.flip & SDL_FLIP_HORIZONTAL) != 0) {
    std::swap(minx, maxx);
  }
  float miny = dst.y;
  float maxy = dst.y + dst.h;
  if ((copy.flip & SDL_FLIP_VERTICAL) != 0) {
    std::swap(miny, maxy);
  }
  const float sMinX = s * (minx - centerX);
  const float sMinY = s * (miny - centerY);
  const float sMaxX = s * (maxx - centerX);
  const float sMaxY = s * (maxy - centerY);
  const float cMinX = c * (minx - centerX);
  const float cMinY = c * (miny - centerY);
  const float cMaxX = c * (maxx - centerX);
  const float cMaxY = c * (maxy - centerY);
  xy[0] = (cMinX - sMinY) + centerX;
  xy[1] = (sMinX + cMinY) + centerY;
  xy[2] = (cMaxX - sMinY) + centerX;
  xy[3] = (sMaxX + cMinY) + centerY;
  xy[4] = (cMaxX - sMaxY) + centerX;
  xy[5] = (sMaxX + cMaxY) + centerY;
  xy[6] = (cMinX - sMaxY) + centerX;
  xy[7] = (sMinX + cMaxY) + centerY;
}

}  // namespace

bool AppendCopyVertices(const BatchCopy& copy, int w, int h, const QuadSlots& out) noexcept {
  if (!CopyTexCoords(copy, w, h, out)) {
    return false;
  }
  if (copy.flip == SDL_FLIP_NONE && WholeTurns(copy.angle)) {
    return StraightCorners(copy.dst, out.xy);
  }
  TurnedCorners(copy, out.xy);
  return true;
}

core::Error SpriteBatch::Add(SDL_Renderer* renderer, const BatchCopy& copy) {
  core::Error err;
  if (queue.Quads() == kMostQuads) {
    err = send(renderer);
  }
  if (AppendCopyVertices(copy, width, height, queue.NextQuad())) {
    queue.Commit();
  }
  return err;
}

core::Error SpriteBatch::Flush(SDL_Renderer* renderer) {
  core::Error err = send(renderer);
  texture = nullptr;
  return err;
}

core::Error SpriteBatch::send(SDL_Renderer* renderer) {
  // A failure kept from an earlier flush comes first.
  core::Error err = std::move(kept);
  kept = core::Error();
  core::Error sent = queue.SendQuads(renderer, texture, blend, order);
  return err ? std::move(err) : std::move(sent);
}

void SpriteBatch::Settle(SDL_Renderer* renderer) {
  if (queue.Quads() == 0) {
    return;
  }
  if (core::Error err = Flush(renderer)) {
    kept = std::move(err);
  }
}

void SpriteBatch::Release(SDL_Renderer* renderer, SDL_Texture* tex) {
  if (tex == texture) {
    Settle(renderer);
  }
}

}  // namespace sapling::sdl::detail
