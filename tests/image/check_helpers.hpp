#pragma once

// What the image checks' tests share: the texture limit they hold files to,
// a patterned PNG image, and the decoders' own verdict on the same bytes.

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "image/bmp_check.hpp"
#include "sdl/image_load.hpp"
#include "support/image_fixtures.hpp"

namespace image_test {

using testing_support::Bytes;
using testing_support::PngImage;

inline constexpr sapling::image::detail::TextureLimit kLimit{16384, 16384};
inline const std::string kOverBudget = " pixels (64 MiB) an image may decode to";

// A w x h image of color type `ct` whose samples are a pattern below 2^depth.
inline PngImage Pattern(std::uint32_t w, std::uint32_t h, int depth, int ct,
                        bool interlaced = false) {
  PngImage im;
  im.width = w;
  im.height = h;
  im.depth = depth;
  im.colorType = ct;
  im.interlaced = interlaced;
  const int ch = testing_support::PngChannels(ct);
  const unsigned top = depth == 16 ? 65535U : (1U << depth) - 1;
  for (std::uint32_t i = 0; i < w * h * static_cast<std::uint32_t>(ch); ++i) {
    im.samples.push_back(static_cast<std::uint16_t>((i * 37 + 11) % (top + 1)));
  }
  if (ct == 3) {
    for (unsigned i = 0; i <= top; ++i) {
      im.palette.insert(im.palette.end(), {static_cast<unsigned char>(i * 40),
                                           static_cast<unsigned char>(255 - i * 30), 99});
    }
    im.trns = {0, 128};
  }
  return im;
}

// Decodes as the loader does (PNG through libpng, JPEG through SDL_image);
// the size, or -1 x -1.
inline std::pair<int, int> SdlDecodes(const Bytes& bytes, bool png) {
  SDL_Surface* s = nullptr;
  if (png) {
    std::string why;
    s = sapling::sdl::detail::DecodePng(bytes, why);
  } else {
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    s = IMG_LoadJPG_RW(rw);
    SDL_RWclose(rw);
  }
  if (s == nullptr) {
    return {-1, -1};
  }
  const std::pair<int, int> size{s->w, s->h};
  SDL_FreeSurface(s);
  return size;
}

inline void ExpectRefusal(const std::string& why, const std::string& refusal) {
  if (refusal.rfind("...", 0) == 0) {
    const std::string tail = refusal.substr(3);
    ASSERT_GE(why.size(), tail.size()) << why;
    EXPECT_EQ(why.substr(why.size() - tail.size()), tail) << why;
  } else {
    EXPECT_EQ(why, refusal);
  }
}

}  // namespace image_test
