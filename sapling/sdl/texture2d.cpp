#include "sapling/sdl/texture2d.hpp"

#include <SDL2/SDL.h>

#include <utility>
#include <vector>

#include "core/read_file.hpp"
#include "image/bmp_check.hpp"
#include "image/image_check.hpp"
#include "sapling/core/log.hpp"
#include "sapling/sdl/texture_cache.hpp"
#include "sdl/image_load.hpp"
#include "sdl/sdl_error.hpp"
#include "sdl/sprite_batch.hpp"

namespace sapling::sdl {

SdlTexture2D::SdlTexture2D(std::shared_ptr<SdlContext> ctx, SDL_Texture* tex)
    : context(std::move(ctx)), texture(tex) {
  // Left unsized when SDL cannot tell now: then every query asks again and
  // logs its failure, as it always has.
  if (heldTexture() != nullptr) {
    sized = SDL_QueryTexture(texture, nullptr, nullptr, &width, &height) == 0;
  }
}

// The texture is not checked here, so callers test heldTexture() first. On false SDL's own error
// is still set, and they log it.
bool SdlTexture2D::querySize(int& w, int& h) const {
  if (sized) {
    w = width;
    h = height;
    return true;
  }
  return SDL_QueryTexture(texture, nullptr, nullptr, &w, &h) == 0;
}

SdlTexture2D::~SdlTexture2D() { Destroy(); }

void SdlTexture2D::Destroy() {
  // Emptied before anything else, so a second call, such as the destructor's after an explicit
  // Destroy(), finds null and does nothing. With the renderer already gone the handle is only
  // dropped: SDL_DestroyRenderer frees a renderer's textures, and destroying one again would touch
  // freed memory.
  SDL_Texture* const tex = std::exchange(texture, nullptr);
  if (tex != nullptr && context && context->renderer != nullptr) {
    if (context->batch != nullptr) {
      context->batch->Release(context->renderer, tex);  // its draws go out before it does
    }
    SDL_DestroyTexture(tex);
  }
}

// The caller can alter the texture through the raw handle, so draws queued earlier go out first
// and keep the look they were made with. Release does nothing when the batch holds another
// texture; a failed send is kept for the batch's next Flush.
SDL_Texture* SdlTexture2D::GetSdlTexture() const noexcept {
  SDL_Texture* const tex = heldTexture();
  if (tex != nullptr && context->batch != nullptr) {
    context->batch->Release(context->renderer, tex);
  }
  return tex;
}

bool SdlTexture2D::readSize(const char* what, int& w, int& h) const {
  if (heldTexture() == nullptr) {
    core::Log(std::string("Could not get texture ") + what + ": texture has been destroyed");
    return false;
  }
  if (!querySize(w, h)) {
    core::Log(std::string("Could not get texture ") + what + ": " + detail::ResultErrorText());
    return false;
  }
  return true;
}

core::Vector2 SdlTexture2D::GetCenter() {
  int w = 0;
  int h = 0;
  if (!readSize("center", w, h)) {
    return {};
  }
  // Whole pixels on purpose: a 33-pixel-wide texture turns about x = 16.
  const int halfW = w / 2;
  const int halfH = h / 2;
  return core::Vector2{static_cast<double>(halfW), static_cast<double>(halfH)};
}

core::Rect2D SdlTexture2D::GetRect() {
  int w = 0;
  int h = 0;
  if (!readSize("data", w, h)) {
    return {};
  }
  return core::Rect2D{0, 0, static_cast<double>(w), static_cast<double>(h)};
}

namespace {

namespace img = image::detail;

// Makes the texture and frees `surface` either way.
std::shared_ptr<SdlTexture2D> TextureFromSurface(SdlRenderer2D& renderer, SDL_Surface* surface) {
  // SDL keeps its last error until it is cleared, so an old one could be logged as the reason for
  // this failure.
  SDL_ClearError();
  SDL_Texture* const texture = SDL_CreateTextureFromSurface(renderer.GetRenderer(), surface);
  // The texture has its own copy of the pixels, so the surface can go before the result is even
  // looked at.
  SDL_FreeSurface(surface);
  if (texture == nullptr) {
    core::Log("Failed to create SDL texture: " +
              detail::HandleErrorText("SDL_CreateTextureFromSurface returned no texture"));
    return nullptr;
  }
  return std::make_shared<SdlTexture2D>(renderer.GetContext(), texture);
}

// The largest texture the renderer takes, or none when it doesn't say.
img::TextureLimit LimitOf(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    return img::TextureLimit{info.max_texture_width, info.max_texture_height};
  }
  return {};
}

// The bitmap's check, then SDL's loader over the same bytes, which are let go
// before the texture is made. Logs why not.
SDL_Surface* LoadBmp(std::vector<unsigned char>& bytes, const std::string& path,
                     img::TextureLimit limit) {
  img::ImageFacts facts;
  if (const core::Error refused =
          img::CheckImage(img::ImageFormat::Bmp, bytes, path, limit, facts)) {
    core::Log("Failed to load bmp: " + refused.Message());
    return nullptr;
  }
  SDL_ClearError();
  SDL_RWops* const stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (stream == nullptr) {
    core::Log("Failed to load bmp: " + detail::HandleErrorText("could not make a read stream"));
    return nullptr;
  }
  SDL_ClearError();
  SDL_Surface* const surface = SDL_LoadBMP_RW(stream, 1);  // closes the stream
  std::vector<unsigned char>().swap(bytes);
  if (surface == nullptr) {
    core::Log("Failed to load bmp: " +
              detail::HandleErrorText(
                  (core::detail::Quoted(path) + " is not a readable BMP image").c_str()));
  }
  return surface;
}

// A PNG or JPEG through its check and decoder; the bytes are let go before
// the texture is made. Logs why not.
SDL_Surface* LoadImage(std::vector<unsigned char>& bytes, img::ImageFormat format,
                       const std::string& path, img::TextureLimit limit) {
  std::string why;
  SDL_Surface* const surface = detail::DecodeImage(bytes, format, path, limit, why);
  std::vector<unsigned char>().swap(bytes);
  if (surface == nullptr) {
    core::Log(img::LoadFailurePrefix(format) + why);
  }
  return surface;
}

}  // namespace

std::shared_ptr<SdlTexture2D> NewSdlTexture2D(
    const std::shared_ptr<rendering::Renderer2D>& renderer, const std::string& bmpPath) {
  auto* const sdlRenderer = dynamic_cast<SdlRenderer2D*>(renderer.get());
  if (sdlRenderer == nullptr) {
    core::Log("Renderer is not an SDL renderer");
    return nullptr;
  }
  if (sdlRenderer->GetRenderer() == nullptr) {
    core::Log("Failed to create SDL texture: renderer has been destroyed");
    return nullptr;
  }
  // Read once, checked, and the very same bytes handed to SDL: nothing can
  // change the file between the check and the load.
  const img::TextureLimit limit = LimitOf(sdlRenderer->GetRenderer());
  std::vector<unsigned char> bytes;
  if (const core::Error why = img::ReadBmpFile(bmpPath, bytes, img::MaxBmpFileBytes(limit))) {
    core::Log(img::LoadFailurePrefix(img::FormatByName(bmpPath)) + why.Message());
    return nullptr;
  }
  // A .bmp name is a bitmap whatever it holds, as it always was; other names
  // go by their content, PNG and JPEG, anything else judged as a bitmap.
  const img::ImageFormat format =
      img::HasBmpName(bmpPath) ? img::ImageFormat::Bmp : img::SniffImage(bytes);
  SDL_Surface* const surface = format == img::ImageFormat::Bmp
                                   ? LoadBmp(bytes, bmpPath, limit)
                                   : LoadImage(bytes, format, bmpPath, limit);
  if (surface == nullptr) {
    return nullptr;
  }
  return TextureFromSurface(*sdlRenderer, surface);
}

namespace {

constexpr const char* kRendererGone = "Failed to create SDL texture: renderer has been destroyed";

// NewSdlTexture2D for the cache: the renderer held weakly, and only while a
// texture is made.
rendering::TextureLoader SdlLoader(std::weak_ptr<rendering::Renderer2D> renderer) {
  return [renderer = std::move(renderer)](
             const std::string& path) -> std::shared_ptr<rendering::Texture2D> {
    const std::shared_ptr<rendering::Renderer2D> owner = renderer.lock();
    if (owner == nullptr) {
      core::Log(kRendererGone);
      return nullptr;
    }
    return NewSdlTexture2D(owner, path);
  };
}

// Destroyed textures, and those of a destroyed renderer, are not handed out.
bool SdlUsable(rendering::Texture2D& texture) {
  return static_cast<SdlTexture2D&>(texture).GetSdlTexture() != nullptr;
}

}  // namespace

SdlTextureCache::SdlTextureCache(const std::shared_ptr<rendering::Renderer2D>& r)
    : renderer(r), cache(SdlLoader(r), SdlUsable) {}

std::shared_ptr<SdlTexture2D> SdlTextureCache::Load(const std::string& path) {
  // Asked first, so a gone renderer is told before anything is looked up.
  if (renderer.expired()) {
    core::Log(kRendererGone);
    return nullptr;
  }
  // Every texture in the cache was made by NewSdlTexture2D.
  return std::static_pointer_cast<SdlTexture2D>(cache.Load(path));
}

std::shared_ptr<SdlTextureCache> NewSdlTextureCache(
    const std::shared_ptr<rendering::Renderer2D>& renderer) {
  return std::make_shared<SdlTextureCache>(renderer);
}

}  // namespace sapling::sdl
