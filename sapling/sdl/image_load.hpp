#pragma once

// PNG and JPEG files into SDL surfaces after their own checks (image/): PNG
// decoded by image/png_decode straight into the surface's pixels, so that
// libpng's complaint is part of the one line a failure logs; JPEG through
// SDL_image. Private to the library: only sdl/texture2d.cpp and the tests use
// it.

#include <span>
#include <string>

#include "image/bmp_check.hpp"
#include "image/image_check.hpp"

struct SDL_Surface;

namespace sapling::sdl::detail {

// Decodes `bytes`, the whole of the PNG or JPEG file `name`, once its check
// lets it. Returns the surface (the caller frees it), or null and `why`.
// Without SAPLING_WITH_IMAGES every file is refused.
[[nodiscard]] SDL_Surface* DecodeImage(std::span<const unsigned char> bytes,
                                       image::detail::ImageFormat format, const std::string& name,
                                       image::detail::TextureLimit limit, std::string& why);

// The PNG decoder alone, without the check: an RGBA32 surface, or null and
// libpng's complaint in `why` ("libpng: ..."). For DecodeImage and the tests;
// without SAPLING_WITH_IMAGES it decodes nothing.
[[nodiscard]] SDL_Surface* DecodePng(std::span<const unsigned char> bytes, std::string& why);

}  // namespace sapling::sdl::detail
