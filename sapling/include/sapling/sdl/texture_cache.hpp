#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "sapling/rendering/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace sapling::sdl {

// Loads each image file once for one renderer: loading a path again while
// anyone still holds its texture returns that same texture. The cache holds
// its textures weakly, so once every holder drops a texture its SDL texture
// is released; the next load reads the file again. Paths are compared after
// making them absolute and lexically normal ("a/../b.png" is "b.png"), not
// through symbolic links; a file changed on disk while its texture is held is
// not read again. A texture that was destroyed (by Destroy, or with its
// renderer) is never handed out: the file is loaded anew.
class SdlTextureCache {
 public:
  // Holds `renderer` weakly: the cache never keeps a window open.
  explicit SdlTextureCache(const std::shared_ptr<rendering::Renderer2D>& renderer);

  // The texture of `path`, shared, or loaded as NewSdlTexture2D loads it
  // (and on failure, logged as it logs, and null; failures are not kept).
  // Once the renderer is gone it logs "Failed to create SDL texture:
  // renderer has been destroyed" and returns null.
  [[nodiscard]] std::shared_ptr<SdlTexture2D> Load(const std::string& path);

  // How many loaded textures are still held by someone.
  [[nodiscard]] std::size_t LiveCount() const;

 private:
  std::weak_ptr<rendering::Renderer2D> renderer;
  std::unordered_map<std::string, std::weak_ptr<SdlTexture2D>> entries;
  std::size_t sweepAt = 16;  // entries dropped by every holder go at this size
};

// A cache for `renderer`'s textures.
[[nodiscard]] std::shared_ptr<SdlTextureCache> NewSdlTextureCache(
    const std::shared_ptr<rendering::Renderer2D>& renderer);

}  // namespace sapling::sdl
