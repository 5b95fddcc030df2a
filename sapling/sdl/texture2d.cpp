#include "sapling/sdl/texture2d.hpp"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "sapling/core/log.hpp"
#include "sapling/sdl/sdl_error.hpp"

namespace sapling::sdl {

namespace {

std::uint32_t ReadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The largest texture the renderer takes, or 0 when it doesn't say.
struct TextureLimit {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// SDL sizes the surface from the header before it reads a single pixel, so
// a few bytes promising a huge image would cost gigabytes. Uncompressed
// images must fit in the file; compressed ones, whose size says nothing about
// their pixels, must fit in a texture. Returns why the file is refused, or "".
std::string CheckBmpFitsFile(std::FILE* file, const std::string& path, TextureLimit limit) {
  unsigned char header[34] = {};
  const std::size_t got = std::fread(header, 1, sizeof header, file);
  std::rewind(file);
  if (got < 26 || header[0] != 'B' || header[1] != 'M') {
    return {};  // too short or not a BMP: SDL says so itself
  }
  const std::uint32_t pixelOffset = ReadU32(header + 10);
  const std::uint32_t infoSize = ReadU32(header + 14);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  if (infoSize == 12) {  // the old core header: 16-bit sizes, never compressed
    width = header[18] | header[19] << 8;
    height = header[20] | header[21] << 8;
    bitsPerPixel = header[24] | header[25] << 8;
  } else if (infoSize >= 40 && got == sizeof header) {
    width = static_cast<std::int32_t>(ReadU32(header + 18));
    height = static_cast<std::int32_t>(ReadU32(header + 22));
    bitsPerPixel = header[28] | header[29] << 8;
    compression = ReadU32(header + 30);
  } else {
    return {};
  }
  height = height < 0 ? -height : height;
  if (width <= 0 || height == 0 || bitsPerPixel == 0) {
    return {};  // sizes SDL refuses on its own
  }

  constexpr std::uint32_t kRgb = 0;
  constexpr std::uint32_t kBitfields = 3;
  constexpr std::uint32_t kAlphaBitfields = 6;
  if (compression != kRgb && compression != kBitfields && compression != kAlphaBitfields) {
    if (limit.width > 0 && limit.height > 0 && (width > limit.width || height > limit.height)) {
      return "'" + path + "' is " + std::to_string(width) + "x" + std::to_string(height) +
             ", larger than the renderer's largest texture (" + std::to_string(limit.width) + "x" +
             std::to_string(limit.height) + ")";
    }
    return {};
  }

  const auto rowBytes = (static_cast<std::uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  const std::uint64_t needed = pixelOffset + rowBytes * static_cast<std::uint64_t>(height);
  if (std::fseek(file, 0, SEEK_END) != 0) {
    std::rewind(file);
    return {};
  }
  const long size = std::ftell(file);
  std::rewind(file);
  if (size >= 0 && needed > static_cast<std::uint64_t>(size)) {
    return "'" + path + "' is truncated: its header promises " + std::to_string(needed) +
           " bytes, the file holds " + std::to_string(size);
  }
  return {};
}

}  // namespace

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
  // Whole pixels on purpose: a 33-pixel-wide texture turns about x = 16.
  const int halfW = w / 2;
  const int halfH = h / 2;
  return core::Vector2{static_cast<double>(halfW), static_cast<double>(halfH)};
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
  TextureLimit limit;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(sdlRenderer->GetRenderer(), &info) == 0) {
    limit = TextureLimit{info.max_texture_width, info.max_texture_height};
  }
  if (const std::string why = CheckBmpFitsFile(file, bmpPath, limit); !why.empty()) {
    std::fclose(file);
    core::Log("Failed to load bmp: " + why);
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
