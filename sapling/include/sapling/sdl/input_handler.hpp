#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sapling/core/error.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/sdl/scancodes.hpp"

namespace sapling::sdl {

// Keyboard tracking over SDL's keyboard state array. SDL refreshes that
// array while events are pumped (SdlRenderer2D::Update); Update here must run
// before each pump so the "just" queries compare the state after the latest
// pump with the state before it. A key outside SDL's array reads as up.
class SdlInputHandler final : public input::InputHandler {
 public:
  SdlInputHandler();
  // keyState may point into this object, so it stays where it was made.
  SdlInputHandler(const SdlInputHandler&) = delete;
  SdlInputHandler& operator=(const SdlInputHandler&) = delete;

  // SDL's state right now.
  [[nodiscard]] bool IsKeyDown(input::Key key) override;
  [[nodiscard]] bool IsKeyJustPressed(input::Key key) override;
  [[nodiscard]] bool IsKeyJustReleased(input::Key key) override;
  // Copies the current state into the previous one, then follows SDL's array.
  [[nodiscard]] core::Error Update() override;

 private:
  [[nodiscard]] bool current(input::Key key) const noexcept;
  [[nodiscard]] bool previous(input::Key key) const noexcept;

  std::array<std::uint8_t, EXPECTED_KEYBOARD_STATE_SIZE> initialState{};
  const std::uint8_t* keyState = initialState.data();
  std::size_t keyStateSize = EXPECTED_KEYBOARD_STATE_SIZE;
  std::array<std::uint8_t, EXPECTED_KEYBOARD_STATE_SIZE> lastKeyState{};
};

// A handler that sees no key down until its first Update.
[[nodiscard]] std::shared_ptr<SdlInputHandler> NewSdlInputHandler();

}  // namespace sapling::sdl
