/*
 * Reads SDL's current error text for failed calls and substitutes a fixed message or the caller's
 * own when it is empty, leaving SDL's text uncleared.
 */
#include "sdl/sdl_error.hpp"

#include <SDL2/SDL_error.h>

namespace sapling::sdl::detail {

std::string ResultErrorText() {
  std::string text = SDL_GetError();
  if (text.empty()) {
    text =
        "Unknown error (probably using old version of SDL2 and the function called is not "
        "supported?)";
  }
  return text;
}

std::string HandleErrorText(const char* fallback) {
  std::string text = SDL_GetError();
  if (text.empty()) {
    text = fallback;
  }
  return text;
}

}  // namespace sapling::sdl::detail
