#pragma once

// The renderer's one holder of vertex lists and their one way to SDL: sprites
// (when batching), glyph quads and shapes write their vertices here, and
// every list goes out through SDL_RenderGeometryRaw from this unit alone.

#include <SDL2/SDL.h>

#include <cstddef>
#include <vector>

#include "rendering/tessellate.hpp"
#include "sapling/core/error.hpp"

namespace sapling::sdl::detail {

// Which order SDL's backend splits a copied rectangle into two triangles,
// or None where the batch is not known to give the copy's pixels. Gles2's
// order is also the fan that glyph quads are drawn in on every backend.
enum class BatchOrder { None, Gl, Gles2 };

// Where one quad's four corners, their texture coordinates and colors go.
struct QuadSlots {
  float* xy;
  float* uv;
  SDL_Color* colors;
};

class GeometryQueue {
 public:
  // Quads written and not yet sent.
  [[nodiscard]] std::size_t Quads() const noexcept { return quads; }
  // The slots after the last quad, the lists grown when full (capacity is
  // kept, so a steady frame allocates nothing). They count once committed.
  [[nodiscard]] QuadSlots NextQuad() {
    if (quads == room) {
      grow();
    }
    return {&xy[quads * 8], &uv[quads * 8], &colors[quads * 4]};
  }
  void Commit() noexcept { ++quads; }
  // Forgets the quads written: their renderer is going.
  void DropQuads() noexcept { quads = 0; }
  // Sends the quads as `texture` in `blend`, each cut in `order`, and empties
  // the list. SDL takes the blend mode the texture has when they go out, so
  // a texture changed since (by a game's own SDL call) is set for the call
  // and put back.
  [[nodiscard]] core::Error SendQuads(SDL_Renderer* renderer, SDL_Texture* texture,
                                      SDL_BlendMode blend, BatchOrder order);

  // The list of untextured triangles (x, y per corner), emptied, to fill.
  [[nodiscard]] rendering::detail::Triangles& StartTriangles() noexcept {
    triangles.clear();
    return triangles;
  }
  // Sends the triangles in one color, drawn in `blend`.
  [[nodiscard]] core::Error SendTriangles(SDL_Renderer* renderer, SDL_Color color,
                                          SDL_BlendMode blend);

 private:
  void grow();
  // The index list of `order`, covering at least the quads written.
  [[nodiscard]] const int* indicesFor(BatchOrder order);

  std::size_t quads = 0;
  std::size_t room = 0;  // quads the vertex lists hold
  std::vector<float> xy;
  std::vector<float> uv;
  std::vector<SDL_Color> colors;
  // One index list per order, built as the lists grow and kept, so a label
  // between sprites rewrites none.
  std::vector<int> glIndices;
  std::vector<int> fanIndices;
  rendering::detail::Triangles triangles;
};

}  // namespace sapling::sdl::detail
