/*
 * Turns the bytes of a PNG or JPEG into an SDL surface, or into null and a reason. DecodeImage
 * runs the format's check first, then hands a PNG to DecodePng and a JPEG to SDL_image. PNG rows
 * land directly in a surface made through a callback, while a four-component JPEG is recolored in
 * place after decoding.
 */
#include "sdl/image_load.hpp"

#include <SDL2/SDL.h>

#include "core/read_file.hpp"
#include "sdl/sdl_error.hpp"

#if SAPLING_WITH_IMAGES
#include <SDL2/SDL_image.h>

#include "image/png_decode.hpp"
#endif

namespace sapling::sdl::detail {

using core::detail::Quoted;
using image::detail::FormatName;
using image::detail::ImageFormat;

namespace {

#if SAPLING_WITH_IMAGES
// The decoder's rows are the pixels of an RGBA32 surface, made once the
// decoder knows the size; `context` is where the surface goes.
image::detail::PixelRows MakeSurfaceRows(void* context, std::uint32_t width, std::uint32_t height,
                                         const char*& why) {
  // This is the address of DecodePng's own pointer. Storing the surface there at once lets
  // DecodePng free it when decoding fails later on.
  auto* const surface = static_cast<SDL_Surface**>(context);
  *surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height),
                                            32, SDL_PIXELFORMAT_RGBA32);
  if (*surface == nullptr) {
    why = SDL_GetError();
    return {};
  }
  // SDL may pad its rows, so the surface's pitch goes along and not width * 4.
  return {static_cast<unsigned char*>((*surface)->pixels), (*surface)->pitch};
}

// The JPEG decoder hands over CMYK samples as they are stored, which SDL_image
// labels RGBA: turned into real colors here, opaque. Adobe's files (nearly
// all of them) store the samples inverted.
void CmykToRgb(SDL_Surface* surface, bool inverted) {
  if (surface->format->BytesPerPixel != 4 || SDL_LockSurface(surface) != 0) {
    return;
  }
  for (int y = 0; y < surface->h; ++y) {
    auto* row = static_cast<unsigned char*>(surface->pixels) +
                static_cast<std::ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < surface->w; ++x) {
      unsigned char* const p = row + static_cast<std::ptrdiff_t>(x) * 4;
      unsigned c = p[0];
      unsigned m = p[1];
      unsigned yellow = p[2];
      unsigned k = p[3];
      // From here on 255 means no ink in both layouts, so a color is its sample scaled by k.
      // Stored plain, c = 55 and k = 127 become 200 and 128, and red is 200 * 128 / 255 = 100.
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yellow = 255 - yellow;
        k = 255 - k;
      }
      const Uint32 rgb =
          SDL_MapRGBA(surface->format, static_cast<Uint8>(c * k / 255),
                      static_cast<Uint8>(m * k / 255), static_cast<Uint8>(yellow * k / 255), 255);
      // The pixel is packed in the surface's own channel order and copied as bytes, which asks no
      // alignment of p.
      SDL_memcpy(p, &rgb, 4);
    }
  }
  SDL_UnlockSurface(surface);
}
#endif

}  // namespace

SDL_Surface* DecodePng(std::span<const unsigned char> bytes, std::string& why) {
#if SAPLING_WITH_IMAGES
  SDL_Surface* surface = nullptr;
  if (const core::Error failed = image::detail::DecodePngRows(bytes, MakeSurfaceRows, &surface)) {
    // SDL_FreeSurface ignores null, so a failure before the surface was made can take this path
    // too.
    SDL_FreeSurface(surface);
    why = failed.Message();
    return nullptr;
  }
  why.clear();
  return surface;
#else
  (void)bytes;
  why = "built without SAPLING_WITH_IMAGES";
  return nullptr;
#endif
}

SDL_Surface* DecodeImage(std::span<const unsigned char> bytes, ImageFormat format,
                         const std::string& name, image::detail::TextureLimit limit,
                         std::string& why) {
#if SAPLING_WITH_IMAGES
  why.clear();
  image::detail::ImageFacts facts;
  if (const core::Error refused = image::detail::CheckImage(format, bytes, name, limit, facts)) {
    why = refused.Message();
    return nullptr;
  }
  // The decoder the check was for, whatever the name says.
  if (format == ImageFormat::Png) {
    SDL_Surface* const surface = DecodePng(bytes, why);
    if (surface == nullptr) {
      // DecodePng left the bare complaint in why; it is wrapped here with the file's name.
      why = Quoted(name) + " is not a readable PNG image (" + why + ")";
    }
    return surface;
  }
  // SDL's error text outlives the call that set it. Clearing it keeps an old message out of this
  // failure's reason.
  SDL_ClearError();
  SDL_RWops* const stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (stream == nullptr) {
    why = HandleErrorText("could not make a read stream");
    return nullptr;
  }
  SDL_ClearError();
  SDL_Surface* const surface = IMG_LoadJPG_RW(stream);
  // The JPEG loader leaves the stream open, so it is closed here for success and failure alike.
  SDL_RWclose(stream);
  if (surface == nullptr) {
    why = HandleErrorText(
        (Quoted(name) + " is not a readable " + FormatName(format) + " image").c_str());
    return nullptr;
  }
  // The component count and the Adobe flag come from the check above, which read them from the
  // file's segments.
  if (facts.jpeg.components == 4) {
    CmykToRgb(surface, facts.jpeg.adobe);
  }
  return surface;
#else
  (void)bytes;
  (void)limit;
  why = Quoted(name) + " is a " + FormatName(format) +
        " image, and this build loads BMP files only (built without SAPLING_WITH_IMAGES)";
  return nullptr;
#endif
}

}  // namespace sapling::sdl::detail
