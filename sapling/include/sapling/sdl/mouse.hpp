#pragma once

#include <memory>

#include "sapling/input/mouse.hpp"
#include "sapling/sdl/event_input_handler.hpp"

namespace sapling::sdl {

// The mouse buttons of an event tracker, for code that reads the mouse
// through the input contract (an ActionMap). It advances with the tracker.
class SdlMouse final : public input::Mouse {
 public:
  explicit SdlMouse(std::shared_ptr<SdlEventInputHandler> tracker) : events(std::move(tracker)) {}

  [[nodiscard]] bool IsMouseButtonDown(input::MouseButton button) const noexcept override {
    return events->IsMouseButtonDown(button);
  }
  [[nodiscard]] bool IsMouseButtonJustPressed(input::MouseButton button) const noexcept override {
    return events->IsMouseButtonJustPressed(button);
  }
  [[nodiscard]] bool IsMouseButtonJustReleased(input::MouseButton button) const noexcept override {
    return events->IsMouseButtonJustReleased(button);
  }

 private:
  std::shared_ptr<SdlEventInputHandler> events;  // never null
};

// The mouse of `events`, or null without one.
[[nodiscard]] inline std::shared_ptr<SdlMouse> NewSdlMouse(
    std::shared_ptr<SdlEventInputHandler> events) {
  return events ? std::make_shared<SdlMouse>(std::move(events)) : nullptr;
}

}  // namespace sapling::sdl
