#pragma once

#include <string>

#include "sapling/core/error.hpp"

namespace sapling::sdl::detail {

// SDL's current error text, or a stand-in when SDL left it empty: for calls
// that report failure by a negative result.
[[nodiscard]] std::string ResultErrorText();

// SDL's current error text, or `fallback` when SDL left it empty: for calls
// that report failure by a null handle, which is a failure either way.
[[nodiscard]] std::string HandleErrorText(const char* fallback);

// Runs a void SDL call and returns the error it set, or no error when it set
// none, in which case the error text from before the call is put back.
template <class Fn>
[[nodiscard]] core::Error CaptureErrorOf(Fn&& call);

}  // namespace sapling::sdl::detail

#include <SDL2/SDL_error.h>

#include <utility>

namespace sapling::sdl::detail {

template <class Fn>
core::Error CaptureErrorOf(Fn&& call) {
  const std::string before = SDL_GetError();
  SDL_ClearError();
  call();
  std::string after = SDL_GetError();
  if (after.empty()) {
    SDL_SetError("%s", before.c_str());
    return core::NoError();
  }
  return core::Error(std::move(after));
}

}  // namespace sapling::sdl::detail
