#pragma once

#include <SDL2/SDL.h>

#include "sapling/core/error.hpp"
#include "sdl/geometry_queue.hpp"

namespace sapling::sdl::detail {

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
  SDL_FPoint center;
  int flip = SDL_FLIP_NONE;
  SDL_Color color;  // what the texture's color and alpha mods would be
};

// Appends the copy's four corners, texture coordinates and color, with
// exactly the float arithmetic SDL 2.26 uses to queue SDL_RenderCopyExF as
// geometry (texture `w` by `h`). Returns false where SDL would draw nothing.
bool AppendCopyVertices(const BatchCopy& copy, int w, int h, const QuadSlots& out) noexcept;

// Consecutive copies of one texture, blend mode and render target, kept in
// the renderer's geometry queue and sent as one SDL_RenderGeometryRaw.
class SpriteBatch {
 public:
  SpriteBatch(BatchOrder backendOrder, GeometryQueue& lists) noexcept
      : order(backendOrder), queue(lists) {}

  [[nodiscard]] bool Enabled() const noexcept { return order != BatchOrder::None; }
  [[nodiscard]] bool Empty() const noexcept { return queue.Quads() == 0; }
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
  // lists stay small enough to sit in the cache between our writes and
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
    queue.DropQuads();
    texture = nullptr;
  }

 private:
  // Sends what is queued and keeps the texture and blend mode for more.
  [[nodiscard]] core::Error send(SDL_Renderer* renderer);

  BatchOrder order;
  GeometryQueue& queue;
  SDL_Texture* texture = nullptr;
  SDL_BlendMode blend = SDL_BLENDMODE_NONE;
  int width = 0;
  int height = 0;
  core::Error kept;
};

}  // namespace sapling::sdl::detail
