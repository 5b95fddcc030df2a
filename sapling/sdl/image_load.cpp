/*
 * Turns PNG or JPEG bytes into an SDL surface, or into the reason they were refused. The format's
 * own check runs first, so the decoder sees just what passed it, and for a JPEG that check also
 * reports the component count and the Adobe flag. Those two facts decide whether the decoded
 * pixels still need converting from CMYK.
 */
#include "sdl/image_load.hpp"

#include <SDL2/SDL.h>

#include "sdl/jpeg_check.hpp"
#include "sdl/png_check.hpp"
#include "sdl/sdl_error.hpp"

#if SAPLING_WITH_IMAGES
#include <SDL2/SDL_image.h>
#endif

namespace sapling::sdl::detail {

const char* LoadFailurePrefix(ImageFormat format) noexcept {
  return format == ImageFormat::Bmp ? "Failed to load bmp: " : "Failed to load image: ";
}

namespace {

// Whatever isn't Png is called JPEG, so Bmp is not a value to pass here.
[[maybe_unused]] const char* FormatName(ImageFormat format) {
  return format == ImageFormat::Png ? "PNG" : "JPEG";
}

#if SAPLING_WITH_IMAGES
// The JPEG decoder hands over CMYK samples as they are stored, which SDL_image
// labels RGBA: turned into real colours here, opaque. Adobe's files (nearly
// all of them) store the samples inverted.
void CmykToRgb(SDL_Surface* surface, bool inverted) {
  if (surface->format->BytesPerPixel != 4 || SDL_LockSurface(surface) != 0) {
    return;
  }
  for (int y = 0; y < surface->h; ++y) {
    // Rows are stepped by pitch, not by width times four, since a surface may pad them.
    auto* row = static_cast<unsigned char*>(surface->pixels) +
                static_cast<std::ptrdiff_t>(y) * surface->pitch;
    for (int x = 0; x < surface->w; ++x) {
      unsigned char* const p = row + static_cast<std::ptrdiff_t>(x) * 4;
      unsigned c = p[0];
      unsigned m = p[1];
      unsigned yellow = p[2];
      unsigned k = p[3];
      // From here on 255 means no ink, so multiplying by k gives the colour directly: c = 200 with
      // k = 128 makes red 200 * 128 / 255 = 100.
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yellow = 255 - yellow;
        k = 255 - k;
      }
      const Uint32 rgb =
          SDL_MapRGBA(surface->format, static_cast<Uint8>(c * k / 255),
                      static_cast<Uint8>(m * k / 255), static_cast<Uint8>(yellow * k / 255), 255);
      // The pixel is overwritten in place, which works because its four samples were read out
      // above.
      SDL_memcpy(p, &rgb, 4);
    }
  }
  SDL_UnlockSurface(surface);
}
#endif

}  // namespace

SDL_Surface* DecodeImage(std::span<const unsigned char> bytes, ImageFormat format,
                         const std::string& name, TextureLimit limit, std::string& why) {
#if SAPLING_WITH_IMAGES
  JpegFacts jpeg;
  why = format == ImageFormat::Png ? CheckPng(bytes, name, limit)
                                   : CheckJpeg(bytes, name, limit, jpeg);
  if (!why.empty()) {
    return nullptr;
  }
  // Clears any older SDL error, so the text reported on failure belongs to this call.
  SDL_ClearError();
  SDL_RWops* const stream = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (stream == nullptr) {
    why = HandleErrorText("could not make a read stream");
    return nullptr;
  }
  // The decoder the check was for, whatever the name says.
  SDL_ClearError();
  SDL_Surface* const surface =
      format == ImageFormat::Png ? IMG_LoadPNG_RW(stream) : IMG_LoadJPG_RW(stream);
  // The decoders leave the stream open, so it is closed here whether or not a surface came back.
  SDL_RWclose(stream);
  if (surface == nullptr) {
    why = HandleErrorText(
        (QuotedName(name) + " is not a readable " + FormatName(format) + " image").c_str());
    return nullptr;
  }
  // Grey and three-component JPEGs already come out as usable colours.
  if (format == ImageFormat::Jpeg && jpeg.components == 4) {
    CmykToRgb(surface, jpeg.adobe);
  }
  return surface;
#else
  (void)bytes;
  (void)limit;
  why = QuotedName(name) + " is a " + FormatName(format) +
        " image, and this build loads BMP files only (built without SAPLING_WITH_IMAGES)";
  return nullptr;
#endif
}

}  // namespace sapling::sdl::detail
