#pragma once

#include <functional>

#include "sapling/core/error.hpp"

union SDL_Event;

namespace sapling::sdl {

// Receives every polled window event other than quit. The event is only
// valid during the call: the next poll reuses its storage.
using SdlEventHandler = std::function<void(const SDL_Event&)>;

// Drains SDL's event queue, handing each event to `handler` (when set) and
// stopping at a quit event, which comes back as the error
// "Quit system not yet implemented!" of kind Quit (IsQuit()); events behind
// it stay queued.
[[nodiscard]] core::Error PumpEvents(const SdlEventHandler& handler);

}  // namespace sapling::sdl
