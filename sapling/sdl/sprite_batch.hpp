#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <vector>

#include "sapling/core/error.hpp"

namespace sapling::sdl::detail {

// Which order SDL's backend splits a copied rectangle into two triangles,
// or None where the batch is not known to give the copy's pixels.
enum class BatchOrder { None, Gl, Gles2 };

// The backend's order from its name: only the GL and GLES2 renderers queue
// a copy as geometry, which makes the batch's triangles the copy's own.
[[nodiscard]] BatchOrder BatchOrderFor(SDL_Renderer* renderer) noexcept;

// Whether the SAPLING_BATCH_DRAWS value allows the batching a game asked for
// (unset allows it).
[[nodiscard]] bool BatchAllowedBy(const char* value) noexcept;

// One texture copy, as SDL_RenderCopyExF takes it.
struct BatchCopy {
  SDL_Rect src;
  SDL_FRect dst;
  double angle = 0;
  SDL_FPoint centre;
  int flip = SDL_FLIP_NONE;
  SDL_Color colour;  // what the texture's colour and alpha mods would be
};

// Appends the copy's four corners, texture coordinates and colour, with
// exactly the float arithmetic SDL 2.26 uses to queue SDL_RenderCopyExF as
// geometry (texture `w` by `h`). Returns false where SDL would draw nothing.
bool AppendCopyVertices(const BatchCopy& copy, int w, int h, float* xy, float* uv,
                        SDL_Color* colours) noexcept;

// Consecutive copies of one texture, blend mode and render target, kept in
// buffers that keep their capacity and sent as one SDL_RenderGeometryRaw.
class SpriteBatch {
 public:
  explicit SpriteBatch(BatchOrder order) noexcept : order(order) {}

  [[nodiscard]] bool Enabled() const noexcept { return order != BatchOrder::None; }
  [[nodiscard]] bool Empty() const noexcept { return quads == 0; }
  // Whether a copy of `texture` with `blend` joins what is queued.
  [[nodiscard]] bool Joins(SDL_Texture* tex, SDL_BlendMode mode) const noexcept {
    return tex == texture && mode == blend;
  }
  // Starts a new batch (after Flush) or adds to the current one.
  void Start(SDL_Texture* tex, SDL_BlendMode mode, int w, int h) noexcept {
    texture = tex;
    blend = mode;
    width = w;
    height = h;
  }
  // A full batch goes out on the spot (its failure is returned), so the
  // buffers stay small enough to sit in the cache between our writes and
  // SDL's reads.
  [[nodiscard]] core::Error Add(SDL_Renderer* renderer, const BatchCopy& copy);
  // Sends what is queued; a failure of an earlier flush that had no caller
  // to take it (a texture dropped mid-batch) comes back here first.
  [[nodiscard]] core::Error Flush(SDL_Renderer* renderer);
  // Sends what is queued now, keeping a failure for the next Flush: for a
  // caller that has no error to return (SDL calls of the game's own).
  void Settle(SDL_Renderer* renderer);
  // Settles what is queued if it draws `tex`, before SDL frees it.
  void Release(SDL_Renderer* renderer, SDL_Texture* tex);
  // Forgets what is queued: its renderer is going.
  void Drop() noexcept {
    quads = 0;
    texture = nullptr;
  }

 private:
  void grow();
  // Sends what is queued and keeps the texture and blend mode for more.
  [[nodiscard]] core::Error send(SDL_Renderer* renderer);

  BatchOrder order;
  SDL_Texture* texture = nullptr;
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  int width = 0;
  int height = 0;
  std::size_t quads = 0;
  std::size_t room = 0;  // quads the buffers hold
  std::vector<float> xy;
  std::vector<float> uv;
  std::vector<SDL_Color> colours;
  std::vector<int> indices;
  core::Error kept;
};

}  // namespace sapling::sdl::detail
