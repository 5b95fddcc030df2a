#include "sdl/sprite_batch.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/switch.hpp"
#include "sdl/sdl_error.hpp"

// Built with floating-point contraction off (see sapling/CMakeLists.txt): a
// fused multiply-add would round differently from SDL's own queueing.

namespace sapling::sdl::detail {

namespace {

// The two triangles of a rectangle's corners (top-left, top-right,
// bottom-right, bottom-left), in the order each backend gives them.
constexpr std::array<int, 6> kGlOrder{0, 1, 3, 1, 3, 2};
constexpr std::array<int, 6> kGles2Order{0, 1, 2, 0, 2, 3};

// Quads sent at most in one call: 40 KiB of corners, coordinates and
// colours, written and read again while still in the cache.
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

bool AppendCopyVertices(const BatchCopy& copy, int w, int h, float* xy, float* uv,
                        SDL_Color* colours) noexcept {
  SDL_Rect src{0, 0, w, h};
  if (SDL_IntersectRect(&copy.src, &src, &src) == SDL_FALSE) {
    return false;
  }
  const SDL_FRect& dst = copy.dst;
  const float minu = static_cast<float>(src.x) / static_cast<float>(w);
  const float minv = static_cast<float>(src.y) / static_cast<float>(h);
  const float maxu = static_cast<float>(src.x + src.w) / static_cast<float>(w);
  const float maxv = static_cast<float>(src.y + src.h) / static_cast<float>(h);
  uv[0] = minu;
  uv[1] = minv;
  uv[2] = maxu;
  uv[3] = minv;
  uv[4] = maxu;
  uv[5] = maxv;
  uv[6] = minu;
  uv[7] = maxv;
  for (int i = 0; i < 4; ++i) {
    colours[i] = copy.colour;
  }

  if (copy.flip == SDL_FLIP_NONE && WholeTurns(copy.angle)) {
    // The unturned copy: SDL skips an empty rectangle (and one off the
    // viewport, which would show nothing anyway).
    if (dst.w <= 0.0F || dst.h <= 0.0F) {
      return false;
    }
    const float minx = dst.x;
    const float miny = dst.y;
    const float maxx = dst.x + dst.w;
    const float maxy = dst.y + dst.h;
    xy[0] = minx;
    xy[1] = miny;
    xy[2] = maxx;
    xy[3] = miny;
    xy[4] = maxx;
    xy[5] = maxy;
    xy[6] = minx;
    xy[7] = maxy;
    return true;
  }

  const float radians = static_cast<float>((3.14159265358979323846 * copy.angle) / 180.0);
  const float s = SDL_sinf(radians);
  const float c = SDL_cosf(radians);
  const float centreX = copy.centre.x + dst.x;
  const float centreY = copy.centre.y + dst.y;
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
  const float sMinX = s * (minx - centreX);
  const float sMinY = s * (miny - centreY);
  const float sMaxX = s * (maxx - centreX);
  const float sMaxY = s * (maxy - centreY);
  const float cMinX = c * (minx - centreX);
  const float cMinY = c * (miny - centreY);
  const float cMaxX = c * (maxx - centreX);
  const float cMaxY = c * (maxy - centreY);
  xy[0] = (cMinX - sMinY) + centreX;
  xy[1] = (sMinX + cMinY) + centreY;
  xy[2] = (cMaxX - sMinY) + centreX;
  xy[3] = (sMaxX + cMinY) + centreY;
  xy[4] = (cMaxX - sMaxY) + centreX;
  xy[5] = (sMaxX + cMaxY) + centreY;
  xy[6] = (cMinX - sMaxY) + centreX;
  xy[7] = (sMinX + cMaxY) + centreY;
  return true;
}

void SpriteBatch::grow() {
  const std::size_t next = std::min(kMostQuads, std::max<std::size_t>(64, room * 2));
  xy.resize(next * 8);
  uv.resize(next * 8);
  colours.resize(next * 4);
  const std::array<int, 6>& pattern = order == BatchOrder::Gl ? kGlOrder : kGles2Order;
  indices.resize(next * 6);
  for (std::size_t q = room; q < next; ++q) {
    for (std::size_t k = 0; k < 6; ++k) {
      indices[q * 6 + k] = static_cast<int>(q * 4) + pattern[k];
    }
  }
  room = next;
}

core::Error SpriteBatch::Add(SDL_Renderer* renderer, const BatchCopy& copy) {
  core::Error err;
  if (quads == kMostQuads) {
    err = send(renderer);
  }
  if (quads == room) {
    grow();
  }
  if (AppendCopyVertices(copy, width, height, &xy[quads * 8], &uv[quads * 8],
                         &colours[quads * 4])) {
    ++quads;
  }
  return err;
}

core::Error SpriteBatch::Flush(SDL_Renderer* renderer) {
  core::Error err = send(renderer);
  texture = nullptr;
  return err;
}

core::Error SpriteBatch::send(SDL_Renderer* renderer) {
  core::Error err = std::move(kept);
  kept = core::Error();
  if (quads == 0) {
    return err;
  }
  const int count = static_cast<int>(quads);
  SDL_Texture* const tex = texture;
  quads = 0;
  if (renderer == nullptr) {
    return err;
  }
  // SDL takes the blend mode the texture has when the batch goes out; a
  // game may have changed it through SDL since these draws were made.
  SDL_BlendMode now = blend;
  const bool reblend = SDL_GetTextureBlendMode(tex, &now) == 0 && now != blend &&
                       SDL_SetTextureBlendMode(tex, blend) == 0;
  if (SDL_RenderGeometryRaw(renderer, tex, xy.data(), 2 * sizeof(float), colours.data(),
                            sizeof(SDL_Color), uv.data(), 2 * sizeof(float), count * 4,
                            indices.data(), count * 6, sizeof(int)) < 0 &&
      !err) {
    err = core::Error(ResultErrorText());
  }
  if (reblend) {
    SDL_SetTextureBlendMode(tex, now);
  }
  return err;
}

void SpriteBatch::Settle(SDL_Renderer* renderer) {
  if (quads == 0) {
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
