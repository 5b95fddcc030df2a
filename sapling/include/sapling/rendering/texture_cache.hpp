#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "sapling/rendering/texture2d.hpp"

namespace sapling::rendering {

// Makes the texture of an image file, or logs why it could not and returns
// null. The one thing the cache knows of a backend.
using TextureLoader = std::function<std::shared_ptr<Texture2D>(const std::string& path)>;
// Whether a texture the cache holds may still be handed out (a destroyed one
// may not). Unset: every texture still held may.
using TextureUsable = std::function<bool(Texture2D& texture)>;

// Loads each image file once: loading a path again while anyone still holds
// its texture returns that same texture. The cache holds its textures
// weakly, so once every holder drops one it is released; the next load
// reads the file again. Paths are compared after making them absolute and
// lexically normal ("a/../b.png" is "b.png"), not through symbolic links; a
// file changed on disk while its texture is held is not read again. A
// texture `usable` refuses is never handed out: the file is loaded anew.
class TextureCache {
 public:
  explicit TextureCache(TextureLoader loader, TextureUsable usable = {});

  // The texture of `path`, shared, or made by the loader (and on failure
  // null, as the loader logs it; failures are not kept).
  [[nodiscard]] std::shared_ptr<Texture2D> Load(const std::string& path);

  // How many loaded textures are still held by someone.
  [[nodiscard]] std::size_t LiveCount() const;

 private:
  [[nodiscard]] std::shared_ptr<Texture2D> held(const std::string& key);
  void keep(const std::string& key, const std::shared_ptr<Texture2D>& texture);

  TextureLoader loader;
  TextureUsable usable;
  std::unordered_map<std::string, std::weak_ptr<Texture2D>> entries;
  std::size_t sweepAt = 16;  // entries dropped by every holder go at this size
};

}  // namespace sapling::rendering
