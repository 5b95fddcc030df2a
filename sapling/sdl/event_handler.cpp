#include "sapling/sdl/event_handler.hpp"

#include <SDL2/SDL.h>

namespace sapling::sdl {

core::Error PumpEvents(const SdlEventHandler& handler) {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) {
      // Its own kind, so a game can end cleanly on it without reading the text.
      return core::QuitError("Quit system not yet implemented!");
    }
    if (handler) {
      handler(event);
    }
  }
  return core::NoError();
}

}  // namespace sapling::sdl
