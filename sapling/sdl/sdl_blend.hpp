#pragma once

#include <SDL2/SDL_blendmode.h>

#include "sapling/rendering/color.hpp"

namespace sapling::sdl::detail {

// The blend mode as SDL names it, for textures and shapes alike.
[[nodiscard]] inline SDL_BlendMode ToSdlBlend(rendering::BlendMode mode) noexcept {
  switch (mode) {
    case rendering::BlendMode::Add:
      return SDL_BLENDMODE_ADD;
    // MUL rather than MOD: where the source is transparent the destination
    // stays as it is, instead of turning black.
    case rendering::BlendMode::Multiply:
      return SDL_BLENDMODE_MUL;
    case rendering::BlendMode::Opaque:
      return SDL_BLENDMODE_NONE;
    case rendering::BlendMode::Blend:
      break;
  }
  return SDL_BLENDMODE_BLEND;
}

}  // namespace sapling::sdl::detail
