/*
 * Answers keyboard questions from SDL's key state array. IsKeyDown asks SDL each time, while the
 * two edge queries compare the array keyState points to with the copy Update took. SDL changes
 * that array as it takes in events, so an edge shows from then until the next Update.
 */
#include "sapling/sdl/input_handler.hpp"

#include <SDL2/SDL_keyboard.h>

#include <algorithm>
#include <cstring>

namespace sapling::sdl {

SdlInputHandler::SdlInputHandler() = default;

bool SdlInputHandler::current(input::Key key) const noexcept {
  return key < keyStateSize && keyState[key] == 1;
}

bool SdlInputHandler::previous(input::Key key) const noexcept {
  return key < lastKeyState.size() && lastKeyState[key] == 1;
}

bool SdlInputHandler::IsKeyDown(input::Key key) {
  int count = 0;
  const Uint8* const state = SDL_GetKeyboardState(&count);
  return state != nullptr && key < static_cast<std::size_t>(std::max(count, 0)) && state[key] == 1;
}

bool SdlInputHandler::IsKeyJustPressed(input::Key key) { return current(key) && !previous(key); }

bool SdlInputHandler::IsKeyJustReleased(input::Key key) {
  // Only keys the current state covers can have been seen going up.
  return key < keyStateSize && !current(key) && previous(key);
}

core::Error SdlInputHandler::Update() {
  // Copied before new events arrive, and bounded by the smaller array.
  std::memcpy(lastKeyState.data(), keyState, std::min(keyStateSize, lastKeyState.size()));
  int count = 0;
  const Uint8* const state = SDL_GetKeyboardState(&count);
  // Without a usable answer the earlier pointer and size stay paired.
  if (state != nullptr && count > 0) {
    keyState = state;
    keyStateSize = static_cast<std::size_t>(count);
  }
  return core::NoError();
}

std::shared_ptr<SdlInputHandler> NewSdlInputHandler() {
  return std::make_shared<SdlInputHandler>();
}

}  // namespace sapling::sdl
