#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sapling/sdl/event_handler.hpp"

namespace sapling::sdl {

// Names a handler added with EventFanOut::Add, for Remove; never 0.
using EventHandlerId = std::uint64_t;

// Hands each event to one input handler and then to every added handler, in
// the order added. Every handler is safe to change from inside a handler:
// one that replaces itself, removes itself or another, adds another, or
// throws, leaves the list whole, and runs to the end of its call.
class EventFanOut {
 public:
  EventFanOut() = default;
  EventFanOut(const EventFanOut&) = delete;
  EventFanOut& operator=(const EventFanOut&) = delete;

  // Null: no input handler. A handler replaced while it runs finishes first.
  void SetInputHandler(SdlEventHandler handler);
  [[nodiscard]] const SdlEventHandler& GetInputHandler() const noexcept;
  // Runs after the input handler and the handlers added before it (one added
  // while an event is handed out gets that event too). Returns its id, or 0
  // for a null handler.
  EventHandlerId Add(SdlEventHandler handler);
  // From now on the handler gets no event, not even the rest of the one
  // being handed out. Unknown ids and 0 are ignored.
  void Remove(EventHandlerId id) noexcept;

  void Dispatch(const SDL_Event& event);

 private:
  struct AddedHandler {
    EventHandlerId id;
    // Shared, so a handler that is replaced or removed while it runs lives
    // until its call returns. Null once removed during a walk.
    std::shared_ptr<const SdlEventHandler> handler;
  };

  std::shared_ptr<const SdlEventHandler> inputHandler;
  // In the order added, so ids ascend. Removal during a walk leaves a hole,
  // closed when the outermost walk ends, so no walker's index moves.
  std::vector<AddedHandler> handlers;
  EventHandlerId lastId = 0;
  int walks = 0;       // dispatches under way (a handler may pump again)
  bool holes = false;  // removed entries still in handlers
};

}  // namespace sapling::sdl
