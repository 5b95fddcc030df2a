#include "sdl/geometry_queue.hpp"

#include <algorithm>
#include <array>

#include "sdl/sdl_error.hpp"

namespace sapling::sdl::detail {

namespace {

// The two triangles of a rectangle's corners (top-left, top-right,
// bottom-right, bottom-left), in the order each backend gives them.
constexpr std::array<int, 6> kGlOrder{0, 1, 3, 1, 3, 2};
constexpr std::array<int, 6> kFanOrder{0, 1, 2, 0, 2, 3};

// Indices for quads `list.size() / 6` up to `quads`, appended in `pattern`.
void ExtendIndices(std::vector<int>& list, std::size_t quads, const std::array<int, 6>& pattern) {
  const std::size_t have = list.size() / 6;
  if (have >= quads) {
    return;
  }
  list.resize(quads * 6);
  for (std::size_t q = have; q < quads; ++q) {
    for (std::size_t k = 0; k < 6; ++k) {
      list[q * 6 + k] = static_cast<int>(q * 4) + pattern[k];
    }
  }
}

}  // namespace

void GeometryQueue::grow() {
  const std::size_t next = std::max<std::size_t>(64, room * 2);
  xy.resize(next * 8);
  uv.resize(next * 8);
  colors.resize(next * 4);
  room = next;
}

const int* GeometryQueue::indicesFor(BatchOrder order) {
  // Built for the whole room, so lists that grow to a size once are built once.
  if (order == BatchOrder::Gl) {
    ExtendIndices(glIndices, room, kGlOrder);
    return glIndices.data();
  }
  ExtendIndices(fanIndices, room, kFanOrder);
  return fanIndices.data();
}

core::Error GeometryQueue::SendQuads(SDL_Renderer* renderer, SDL_Texture* texture,
                                     SDL_BlendMode blend, BatchOrder order) {
  const int count = static_cast<int>(quads);
  quads = 0;
  if (count == 0 || renderer == nullptr) {
    return core::NoError();
  }
  SDL_BlendMode now = blend;
  const bool reblend = SDL_GetTextureBlendMode(texture, &now) == 0 && now != blend &&
                       SDL_SetTextureBlendMode(texture, blend) == 0;
  core::Error err;
  if (SDL_RenderGeometryRaw(renderer, texture, xy.data(), 2 * sizeof(float), colors.data(),
                            sizeof(SDL_Color), uv.data(), 2 * sizeof(float), count * 4,
                            indicesFor(order), count * 6, sizeof(int)) < 0) {
    err = core::Error(ResultErrorText());
  }
  if (reblend) {
    SDL_SetTextureBlendMode(texture, now);
  }
  return err;
}

core::Error GeometryQueue::SendTriangles(SDL_Renderer* renderer, SDL_Color color,
                                         SDL_BlendMode blend) {
  if (triangles.empty()) {
    return core::NoError();
  }
  if (SDL_SetRenderDrawBlendMode(renderer, blend) < 0) {
    return core::Error(ResultErrorText());
  }
  // One color for every vertex: a stride of 0 reads the same one each time.
  if (SDL_RenderGeometryRaw(renderer, nullptr, triangles.data(), 2 * sizeof(float), &color, 0,
                            nullptr, 0, static_cast<int>(triangles.size() / 2), nullptr, 0,
                            0) < 0) {
    return core::Error(ResultErrorText());
  }
  return core::NoError();
}

}  // namespace sapling::sdl::detail
