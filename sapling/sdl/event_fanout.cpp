#include "sapling/sdl/event_fanout.hpp"

#include <algorithm>
#include <utility>

namespace sapling::sdl {

void EventFanOut::Dispatch(const SDL_Event& event) {
  // Each handler is held while it runs: it may replace or remove itself.
  if (inputHandler) {
    const std::shared_ptr<const SdlEventHandler> running = inputHandler;
    (*running)(event);
  }
  if (handlers.empty()) {
    return;
  }
  // The walk count goes back down however a handler leaves, a throw too.
  struct Walk {
    EventFanOut& f;
    explicit Walk(EventFanOut& fanOut) : f(fanOut) { ++f.walks; }
    ~Walk() {
      if (--f.walks == 0 && f.holes) {
        f.holes = false;
        std::erase_if(f.handlers, [](const AddedHandler& h) { return h.handler == nullptr; });
      }
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
  } const walk(*this);
  // By index: a handler may add another, which grows the list under us.
  // NOLINTNEXTLINE(modernize-loop-convert): iterators would not survive that
  for (std::size_t i = 0; i < handlers.size(); ++i) {
    const std::shared_ptr<const SdlEventHandler> each = handlers[i].handler;
    if (each) {
      (*each)(event);
    }
  }
}

void EventFanOut::SetInputHandler(SdlEventHandler handler) {
  std::shared_ptr<const SdlEventHandler> next;
  if (handler) {
    next = std::make_shared<const SdlEventHandler>(std::move(handler));
  }
  // The old one is released only after the field holds the new one: its
  // captures' destructors may come back here.
  const std::shared_ptr<const SdlEventHandler> old = std::exchange(inputHandler, std::move(next));
}

const SdlEventHandler& EventFanOut::GetInputHandler() const noexcept {
  static const SdlEventHandler none;
  return inputHandler ? *inputHandler : none;
}

EventHandlerId EventFanOut::Add(SdlEventHandler handler) {
  if (!handler) {
    return 0;
  }
  handlers.push_back({++lastId, std::make_shared<const SdlEventHandler>(std::move(handler))});
  return lastId;
}

void EventFanOut::Remove(EventHandlerId id) noexcept {
  const auto found =
      std::lower_bound(handlers.begin(), handlers.end(), id,
                       [](const AddedHandler& h, EventHandlerId wanted) { return h.id < wanted; });
  if (found == handlers.end() || found->id != id || found->handler == nullptr) {
    return;
  }
  // Taken out before it is released: its captures' destructors may add or
  // remove handlers, and must find the list whole.
  const std::shared_ptr<const SdlEventHandler> removed = std::move(found->handler);
  if (walks > 0) {
    holes = true;
  } else {
    handlers.erase(found);
  }
}

}  // namespace sapling::sdl
