#include "sdl/image_load.hpp"

#include <SDL2/SDL.h>

#include "core/read_file.hpp"
#include "sdl/sdl_error.hpp"

#if SAPLING_WITH_IMAGES
#include <SDL2/SDL_image.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#endif

namespace sapling::sdl::detail {

using core::detail::Quoted;
using image::detail::FormatName;
using image::detail::ImageFormat;

namespace {

#if SAPLING_WITH_IMAGES
// libpng's reading state: the bytes, and the complaint it gave up with.
struct PngSource {
  std::span<const unsigned char> bytes;
  std::size_t at = 0;
  char message[200] = {};
};

[[noreturn]] void PngFails(png_structp png, png_const_charp message) {
  auto* const source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

// A file that loads logs nothing: libpng's warnings (a benign fault it
// mends) are not failures.
void PngWarns(png_structp /*png*/, png_const_charp /*message*/) {}

void PngReads(png_structp png, png_bytep out, png_size_t count) {
  auto* const source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->bytes.size() - source->at < count) {
    png_error(png, "the file ends before the decoder's read");
  }
  std::memcpy(out, source->bytes.data() + source->at, count);
  source->at += count;
}

// Every kind of PNG as 8-bit RGBA. Nothing with a destructor lives here, as
// libpng leaves by longjmp. Stops after the last row: the chunks after the
// image data were checked already and are of no use to a texture.
SDL_Surface* ReadPng(PngSource& source) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngFails, PngWarns);
  png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(source.message, sizeof source.message, "out of memory");
    return nullptr;
  }
  SDL_Surface* volatile surface = nullptr;
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    SDL_free(rows);
    SDL_FreeSurface(surface);
    return nullptr;
  }
  png_set_read_fn(png, &source, PngReads);
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, below 8 bits to 8, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(width), static_cast<int>(height), 32,
                                           SDL_PIXELFORMAT_RGBA32);
  rows = static_cast<png_bytep*>(SDL_malloc(sizeof(png_bytep) * height));
  if (surface == nullptr || rows == nullptr) {
    png_error(png, surface == nullptr ? SDL_GetError() : "out of memory");
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] =
        static_cast<png_bytep>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
  }
  png_read_image(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  SDL_free(rows);
  return surface;
}

// The JPEG decoder hands over CMYK samples as they are stored, which SDL_image
// labels RGBA: turned into real colours here, opaque. Adobe's files (nearly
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
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yellow = 255 - yellow;
        k = 255 - k;
      }
      const Uint32 rgb =
          SDL_MapRGBA(surface->format, static_cast<Uint8>(c * k / 255),
                      static_cast<Uint8>(m * k / 255), static_cast<Uint8>(yellow * k / 255), 255);
      SDL_memcpy(p, &rgb, 4);
    }
  }
  SDL_UnlockSurface(surface);
}
#endif

}  // namespace

SDL_Surface* DecodePng(std::span<const unsigned char> bytes, std::string& why) {
#if SAPLING_WITH_IMAGES
  PngSource source{bytes};
  SDL_Surface* const surface = ReadPng(source);
  why = surface == nullptr ? std::string("libpng: ") + source.message : std::string();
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
      why = Quoted(name) + " is not a readable PNG image (" + why + ")";
    }
    return surface;
  }
  SDL_ClearError();
  SDL_RWops* const stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (stream == nullptr) {
    why = HandleErrorText("could not make a read stream");
    return nullptr;
  }
  SDL_ClearError();
  SDL_Surface* const surface = IMG_LoadJPG_RW(stream);
  SDL_RWclose(stream);
  if (surface == nullptr) {
    why = HandleErrorText(
        (Quoted(name) + " is not a readable " + FormatName(format) + " image").c_str());
    return nullptr;
  }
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
