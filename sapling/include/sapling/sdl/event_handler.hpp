#pragma once

#include <cstdint>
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
//
// With `ownWindowId` (an SDL window id, 0 for none) a request to close that
// window is a quit as well (the handler still gets the request itself): with
// several windows open SDL sends no quit event when one of them closes. SDL
// has one queue for all windows, so a pump that drains the close of another
// window (handing it to its handler as usual) keeps it for that window's own
// pump, which reports it next time.
//
// A mend of the pump's SDL calls: it pumps once (SDL_PumpEvents) and then
// takes the events that pump left queued (SDL_PeepEvents, SDL_GETEVENT), in
// order, instead of polling until SDL_PollEvent finds none. SDL_PollEvent
// pumps again whenever no poll cycle is under way, so under a steady flood a
// frame could spend itself on events; now a frame's event work is bounded and
// events that arrive meanwhile (or that a handler pushes) wait for the next
// frame. On X11, while SDL pumps, a flood of key events is cut back to the
// newest 1024 queued (each dropped key's newest press or release kept, so no
// key is left down): SDL 2.26 scans Xlib's whole queue at every key release,
// which made its pump endless once a storm had built up a queue.
//
// An event is the handler's only during its call: text SDL hands over with
// an event for its taker to free (a long composition's, a dropped file's
// name or text) is freed once the handler returns, so none is leaked.
[[nodiscard]] core::Error PumpEvents(const SdlEventHandler& handler, std::uint32_t ownWindowId = 0);

}  // namespace sapling::sdl
