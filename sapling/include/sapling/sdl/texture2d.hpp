#pragma once

#include <memory>
#include <string>

#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture2d.hpp"
#include "sapling/sdl/render2d.hpp"

struct SDL_Texture;

namespace sapling::sdl {

// A texture loaded from an image file (BMP, PNG, JPEG) into an SdlRenderer2D. It owns its SDL
// texture; once its renderer is destroyed (which takes SDL's textures with it)
// it reports zeros and is refused by the renderer instead of touching freed
// memory.
class SdlTexture2D final : public rendering::Texture2D {
 public:
  // Takes ownership of `texture`, which `context`'s renderer made.
  SdlTexture2D(std::shared_ptr<SdlContext> context, SDL_Texture* texture);
  ~SdlTexture2D() override;
  SdlTexture2D(const SdlTexture2D&) = delete;
  SdlTexture2D& operator=(const SdlTexture2D&) = delete;

  // Releases the SDL texture; calling it again, or after the renderer is
  // gone, does nothing.
  void Destroy() override;
  // (w / 2, h / 2) in whole pixels; logs and returns (0, 0) on failure.
  // An SDL texture never changes size, so it is asked once, when this is
  // made, and these answer from memory.
  [[nodiscard]] core::Vector2 GetCenter() override;
  // (0, 0, w, h), the whole image; logs and returns zeros on failure.
  [[nodiscard]] core::Rect2D GetRect() override;

  // The SDL texture, or null once it or its renderer is gone. Draws of it
  // the renderer still holds back go out first, so a change made to it
  // through SDL (its pixels, color, blend mode) shows only in later draws.
  [[nodiscard]] SDL_Texture* GetSdlTexture() const noexcept;

 private:
  friend class SdlRenderer2D;  // draws it without sending its own batch
  [[nodiscard]] SDL_Texture* heldTexture() const noexcept {
    return context && context->renderer != nullptr ? texture : nullptr;
  }

  // Asks SDL for the size; false (and zeros) when it cannot tell.
  [[nodiscard]] bool querySize(int& w, int& h) const;
  // querySize, or false after logging "Could not get texture <what>: " and why.
  [[nodiscard]] bool readSize(const char* what, int& w, int& h) const;

  std::shared_ptr<SdlContext> context;
  SDL_Texture* texture;
  int width = 0;
  int height = 0;
  bool sized = false;  // width and height were read when it was made
};

// Loads `bmpPath` into a texture of `renderer`, which must be an
// SdlRenderer2D. On failure it logs one line ("Renderer is not an SDL
// renderer", "Failed to load bmp: ...", "Failed to create SDL texture: ...")
// and returns null. The file is checked before SDL reads it: a header cut
// inside the fields that size the image is refused; an uncompressed image is
// taken up to the renderer's largest texture (16384 x 16384 when it states
// none), from a file of up to what that image needs at 32 bits plus 1 MiB; a
// run-length coded one must also decode to at most 16,777,216 pixels.
// A name ending in .bmp (any case) is loaded as a bitmap whatever the file
// holds. Any other name is loaded by its content: a PNG or JPEG (when built
// with SAPLING_WITH_IMAGES) decoding to at most 16,777,216 pixels, its
// failures logged as "Failed to load image: ...", and anything else as a
// bitmap.
[[nodiscard]] std::shared_ptr<SdlTexture2D> NewSdlTexture2D(
    const std::shared_ptr<rendering::Renderer2D>& renderer, const std::string& bmpPath);

}  // namespace sapling::sdl
