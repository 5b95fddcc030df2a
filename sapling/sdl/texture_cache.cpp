/*
 * Shares textures by file path, so loading a file again while its texture is still in use returns
 * the same object. Entries are weak pointers: callers own the textures, and the cache only finds
 * them again. Load looks up the normalised path, falls back to NewSdlTexture2D, and now and then
 * sweeps out expired entries.
 */
#include "sapling/sdl/texture_cache.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "sapling/core/log.hpp"

namespace sapling::sdl {

namespace {

// "a/../b.bmp" and "b.bmp" give one key. Symbolic links are not resolved, so a link and its target
// stay separate.
std::string Key(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute.lexically_normal().string();
}

}  // namespace

SdlTextureCache::SdlTextureCache(const std::shared_ptr<rendering::Renderer2D>& r) : renderer(r) {}

std::shared_ptr<SdlTexture2D> SdlTextureCache::Load(const std::string& path) {
  const std::shared_ptr<rendering::Renderer2D> owner = renderer.lock();
  if (owner == nullptr) {
    core::Log("Failed to create SDL texture: renderer has been destroyed");
    return nullptr;
  }
  const std::string key = Key(path);
  if (const auto found = entries.find(key); found != entries.end()) {
    if (std::shared_ptr<SdlTexture2D> texture = found->second.lock();
        texture != nullptr && texture->GetSdlTexture() != nullptr) {
      return texture;
    }
    // The dead entry has to go, because emplace below does not replace an existing key.
    entries.erase(found);
  }
  std::shared_ptr<SdlTexture2D> texture = NewSdlTexture2D(owner, path);
  if (texture == nullptr) {
    return nullptr;
  }
  if (entries.size() >= sweepAt) {
    std::erase_if(entries, [](const auto& entry) { return entry.second.expired(); });
    // The limit doubles with what survived, so sweeps stay rare: 40 entries left put the next at
    // 80, 5 left put it at 16.
    sweepAt = std::max<std::size_t>(16, 2 * entries.size());
  }
  entries.emplace(key, texture);
  return texture;
}

std::size_t SdlTextureCache::LiveCount() const {
  return static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(), [](const auto& entry) { return !entry.second.expired(); }));
}

std::shared_ptr<SdlTextureCache> NewSdlTextureCache(
    const std::shared_ptr<rendering::Renderer2D>& renderer) {
  return std::make_shared<SdlTextureCache>(renderer);
}

}  // namespace sapling::sdl
