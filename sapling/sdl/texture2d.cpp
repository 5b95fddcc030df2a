#include "sapling/sdl/texture2d.hpp"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sapling/core/log.hpp"
#include "sapling/sdl/sdl_error.hpp"

namespace sapling::sdl {

SdlTexture2D::SdlTexture2D(std::shared_ptr<SdlContext> ctx, SDL_Texture* tex)
    : context(std::move(ctx)), texture(tex) {}

SdlTexture2D::~SdlTexture2D() { Destroy(); }

void SdlTexture2D::Destroy() {
  SDL_Texture* const tex = std::exchange(texture, nullptr);
  if (tex != nullptr && context && context->renderer != nullptr) {
    SDL_DestroyTexture(tex);
  }
}

SDL_Texture* SdlTexture2D::GetSdlTexture() const noexcept {
  return context && context->renderer != nullptr ? texture : nullptr;
}

core::Vector2 SdlTexture2D::GetCenter() {
  int w = 0;
  int h = 0;
  SDL_Texture* const tex = GetSdlTexture();
  if (tex == nullptr) {
    core::Log("Could not get texture center: texture has been destroyed");
    return {};
  }
  if (SDL_QueryTexture(tex, nullptr, nullptr, &w, &h) < 0) {
    core::Log("Could not get texture center: " + detail::ResultErrorText());
    return {};
  }
  return core::Vector2{static_cast<double>(w / 2), static_cast<double>(h / 2)};
}

core::Rect2D SdlTexture2D::GetRect() {
  int w = 0;
  int h = 0;
  SDL_Texture* const tex = GetSdlTexture();
  if (tex == nullptr) {
    core::Log("Could not get texture data: texture has been destroyed");
    return {};
  }
  if (SDL_QueryTexture(tex, nullptr, nullptr, &w, &h) < 0) {
    core::Log("Could not get texture data: " + detail::ResultErrorText());
    return {};
  }
  return core::Rect2D{0, 0, static_cast<double>(w), static_cast<double>(h)};
}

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

  // Opened here rather than by SDL so the log can say which file and why.
  errno = 0;
  std::FILE* const file = std::fopen(bmpPath.c_str(), "rb");
  if (file == nullptr) {
    const int reason = errno;
    core::Log("Failed to load bmp: could not open '" + bmpPath +
              "': " + (reason != 0 ? std::strerror(reason) : "unknown reason"));
    return nullptr;
  }
  SDL_RWops* const stream = SDL_RWFromFP(file, SDL_TRUE);
  if (stream == nullptr) {
    std::fclose(file);
    core::Log("Failed to load bmp: " + detail::HandleErrorText("could not make a read stream"));
    return nullptr;
  }
  SDL_ClearError();
  SDL_Surface* const surface = SDL_LoadBMP_RW(stream, 1);  // closes the stream
  if (surface == nullptr) {
    core::Log("Failed to load bmp: " +
              detail::HandleErrorText(("'" + bmpPath + "' is not a readable BMP image").c_str()));
    return nullptr;
  }

  SDL_ClearError();
  SDL_Texture* const texture = SDL_CreateTextureFromSurface(sdlRenderer->GetRenderer(), surface);
  if (texture == nullptr) {
    core::Log("Failed to create SDL texture: " +
              detail::HandleErrorText("SDL_CreateTextureFromSurface returned no texture"));
    SDL_FreeSurface(surface);
    return nullptr;
  }
  SDL_FreeSurface(surface);
  return std::make_shared<SdlTexture2D>(sdlRenderer->GetContext(), texture);
}

}  // namespace sapling::sdl
