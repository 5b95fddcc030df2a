#pragma once

// Keeping Xlib's event queue short under a flood of key events, while SDL
// pumps it. Private to the library: only sdl/event_handler.cpp and the tests
// include it.
//
// SDL 2.26's X11 pump reads the connection until it is empty and, for every
// key release, scans Xlib's whole queue for a matching press (its auto-repeat
// test). Once the queue is long that scan costs more than the events take to
// arrive: the queue then grows without end and the pump never returns. So the
// queue is cut back to `keep` events, the oldest key events going first, and
// of each key whose events went the newest is put back, so SDL still ends
// with every key up or down as the X server last said.

#include <cstddef>
#include <cstdint>

namespace sapling::sdl::detail {

// More queued than this is a flood: no person types that fast, so at
// ordinary rates nothing is ever dropped.
inline constexpr int kKeptKeyEvents = 1024;

// What the trims of one guard did.
struct KeyFloodTrim {
  std::size_t Dropped = 0;  // key events taken out and not put back
  int PutBack = 0;          // each dropped key's newest event, put back for SDL
};

// Held across one SDL pump. Made, it reads what the X connection holds and
// trims the queue; while it lives, every key event SDL sends trims it again
// (SDL's pump reads the connection afresh at each key release, so a backlog
// on the server reaches the queue in the middle of the pump). Only for the
// display that window `windowId` (0: the window with the keyboard focus) is
// on, when SDL's video driver is x11; elsewhere, and in the browser build,
// it does nothing. Its SDL event watch lives as long as it does.
class KeyFloodGuard {
 public:
  explicit KeyFloodGuard(std::uint32_t windowId, int keep = kKeptKeyEvents) noexcept;
  ~KeyFloodGuard();
  KeyFloodGuard(const KeyFloodGuard&) = delete;
  KeyFloodGuard& operator=(const KeyFloodGuard&) = delete;

  [[nodiscard]] const KeyFloodTrim& Trimmed() const noexcept { return trimmed; }

  // The watch's way in: trims when the queue holds more than `keep`.
  void trimIfLong(bool readFirst) noexcept;

 private:
  // Unused where there is no X11 (the browser build).
  [[maybe_unused]] void* display = nullptr;  // Xlib's Display, or null: nothing to guard
  [[maybe_unused]] int keep;
  [[maybe_unused]] unsigned long thread = 0;  // SDL_ThreadID of the pump
  KeyFloodTrim trimmed;
};

}  // namespace sapling::sdl::detail
