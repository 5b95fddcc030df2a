#pragma once

#include <cstddef>

#include "sapling/core/error.hpp"

namespace sapling::input {

// A key, as an SDL2 scancode (see sapling/sdl/scancodes.hpp).
using Key = std::size_t;

// Keyboard state with edge detection, advanced once per frame.
class InputHandler {
 public:
  virtual ~InputHandler();

  // Whether the key is down right now.
  [[nodiscard]] virtual bool IsKeyDown(Key key) = 0;
  // Whether the key went down between the last two calls of Update.
  [[nodiscard]] virtual bool IsKeyJustPressed(Key key) = 0;
  // Whether the key went up between the last two calls of Update.
  [[nodiscard]] virtual bool IsKeyJustReleased(Key key) = 0;
  // Advances one frame: the current states become the previous ones.
  [[nodiscard]] virtual core::Error Update() = 0;

 protected:
  InputHandler() = default;
  InputHandler(const InputHandler&) = default;
  InputHandler& operator=(const InputHandler&) = default;
};

}  // namespace sapling::input
