/*
 * Shares one texture among callers loading the same file while any of them holds it. Load asks
 * held for a live, usable entry and only otherwise runs the loader, storing a non-null result
 * through keep. Entries are weak, so the cache itself keeps no texture alive.
 */
#include "sapling/rendering/texture_cache.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace sapling::rendering {

namespace {

// Works on spelling only: img/../a.png and a.png share a key, but symbolic links are not resolved.
std::string Key(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  return failed ? path : absolute.lexically_normal().string();
}

}  // namespace

TextureCache::TextureCache(TextureLoader load, TextureUsable canUse)
    : loader(std::move(load)), usable(std::move(canUse)) {}

std::shared_ptr<Texture2D> TextureCache::Load(const std::string& path) {
  const std::string key = Key(path);
  if (std::shared_ptr<Texture2D> texture = held(key)) {
    return texture;
  }
  std::shared_ptr<Texture2D> texture = loader ? loader(path) : nullptr;
  if (texture != nullptr) {
    keep(key, texture);
  }
  return texture;
}

std::shared_ptr<Texture2D> TextureCache::held(const std::string& key) {
  const auto found = entries.find(key);
  if (found == entries.end()) {
    return nullptr;
  }
  if (std::shared_ptr<Texture2D> texture = found->second.lock();
      texture != nullptr && (!usable || usable(*texture))) {
    return texture;
  }
  // The dead entry must go, since the emplace in keep would not replace it.
  entries.erase(found);
  return nullptr;
}

void TextureCache::keep(const std::string& key, const std::shared_ptr<Texture2D>& texture) {
  if (entries.size() >= sweepAt) {
    std::erase_if(entries, [](const auto& entry) { return entry.second.expired(); });
    // With 40 survivors the next sweep waits for 80 entries, spreading its cost over many inserts.
    sweepAt = std::max<std::size_t>(16, 2 * entries.size());
  }
  entries.emplace(key, texture);
}

std::size_t TextureCache::LiveCount() const {
  return static_cast<std::size_t>(std::count_if(
      entries.begin(), entries.end(), [](const auto& entry) { return !entry.second.expired(); }));
}

}  // namespace sapling::rendering
