#pragma once

#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"

namespace sapling::rendering {

// An image a renderer can draw. Sprites share textures through shared_ptr
// and never release them themselves.
class Texture2D {
 public:
  virtual ~Texture2D();

  // Releases what the texture holds. Later queries report zeros.
  virtual void Destroy() = 0;
  // The point the texture turns about, in texture pixels.
  [[nodiscard]] virtual core::Vector2 GetCenter() = 0;
  // The part of the texture to draw, in texture pixels.
  [[nodiscard]] virtual core::Rect2D GetRect() = 0;

 protected:
  Texture2D() = default;
  Texture2D(const Texture2D&) = default;
  Texture2D& operator=(const Texture2D&) = default;
};

}  // namespace sapling::rendering
