// Forwarding header kept for old includes: the cache is rendering::TextureCache
// (sapling/rendering/texture_cache.hpp); this is its SDL loader's flavor.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture_cache.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace sapling::sdl {

// rendering::TextureCache with NewSdlTexture2D as its loader, for one
// renderer: a texture that was destroyed (by Destroy, or with its renderer)
// is never handed out, and the file is loaded anew.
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
  [[nodiscard]] std::size_t LiveCount() const { return cache.LiveCount(); }

 private:
  std::weak_ptr<rendering::Renderer2D> renderer;
  rendering::TextureCache cache;
};

// A cache for `renderer`'s textures.
[[nodiscard]] std::shared_ptr<SdlTextureCache> NewSdlTextureCache(
    const std::shared_ptr<rendering::Renderer2D>& renderer);

}  // namespace sapling::sdl
