#pragma once

// A texture made from texels a test works out itself: color(u, v) gives
// each texel's red, green, blue and alpha; it blends (the surface has
// alpha) and is sampled nearest unless told otherwise, so scaled texels keep
// their colors. Null, with the test failed, when SDL refuses.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

inline std::shared_ptr<sapling::sdl::SdlTexture2D> TexelTexture(
    sapling::sdl::SdlRenderer2D& renderer, int width, int height,
    const std::function<std::array<int, 4>(int, int)>& color,
    SDL_ScaleMode scale = SDL_ScaleModeNearest) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    ADD_FAILURE() << SDL_GetError();
    return nullptr;
  }
  for (int v = 0; v < height; ++v) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                          static_cast<std::ptrdiff_t>(v) * surface->pitch);
    for (int u = 0; u < width; ++u) {
      const auto c = color(u, v);
      row[u] = SDL_MapRGBA(surface->format, static_cast<Uint8>(c[0]), static_cast<Uint8>(c[1]),
                           static_cast<Uint8>(c[2]), static_cast<Uint8>(c[3]));
    }
  }
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer.GetRenderer(), surface);
  SDL_FreeSurface(surface);
  if (texture == nullptr) {
    ADD_FAILURE() << SDL_GetError();
    return nullptr;
  }
  SDL_SetTextureScaleMode(texture, scale);
  return std::make_shared<sapling::sdl::SdlTexture2D>(renderer.GetContext(), texture);
}
