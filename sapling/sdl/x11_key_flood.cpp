#include "sdl/x11_key_flood.hpp"

#include <SDL2/SDL.h>

#if !defined(__EMSCRIPTEN__)
#include <SDL2/SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>

#include <array>
#include <bitset>
#define SAPLING_TRIM_X11 1
#endif
#endif

namespace sapling::sdl::detail {

#if defined(SAPLING_TRIM_X11)
namespace {

// Each round reads what the connection holds (the socket's worth) and trims
// it; a server with a long backlog for us refills it as fast as it is read,
// so the rounds are bounded and the pump takes what is left.
constexpr int kTrimRounds = 64;
constexpr std::size_t kKeycodes = 256;  // X keycodes are one byte

Display* X11DisplayOf(std::uint32_t windowId) noexcept {
  const char* const driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || SDL_strcmp(driver, "x11") != 0) {
    return nullptr;
  }
  SDL_Window* const window = windowId != 0 ? SDL_GetWindowFromID(windowId) : SDL_GetKeyboardFocus();
  if (window == nullptr) {
    return nullptr;
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

// Called for every event pushed, on whichever thread pushes it: only the
// key events of the pump's own thread are its X11 pump's.
int SDLCALL OnSdlEvent(void* guard, SDL_Event* event) {
  if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
    static_cast<KeyFloodGuard*>(guard)->trimIfLong(false);
  }
  return 1;
}

// The oldest key events beyond `keep` taken out, the newest of each key put
// back at the head (before everything kept, which came after them).
void Trim(Display* display, int keep, KeyFloodTrim& trimmed) noexcept {
  // The newest dropped event of each key. Static: a flood allocates nothing.
  static std::array<XEvent, kKeycodes> newest{};
  std::bitset<kKeycodes> dropped;
  std::size_t taken = 0;
  for (int round = 0; round < kTrimRounds; ++round) {
    int queued = XEventsQueued(display, QueuedAlready);
    XEvent event;
    while (queued > keep && XCheckMaskEvent(display, KeyPressMask | KeyReleaseMask, &event)) {
      const std::size_t code = event.xkey.keycode % kKeycodes;
      newest[code] = event;
      dropped.set(code);
      ++taken;
      --queued;
    }
    if (queued > keep || XEventsQueued(display, QueuedAfterReading) <= keep) {
      break;  // only other events are left, or the flood is read and cut
    }
  }
  int putBack = 0;
  for (std::size_t code = 0; code < kKeycodes; ++code) {
    if (dropped.test(code)) {
      XPutBackEvent(display, &newest[code]);
      ++putBack;
    }
  }
  trimmed.Dropped += taken - static_cast<std::size_t>(putBack);
  trimmed.PutBack += putBack;
}

}  // namespace

KeyFloodGuard::KeyFloodGuard(std::uint32_t windowId, int keepIn) noexcept
    : display(X11DisplayOf(windowId)), keep(keepIn < 0 ? 0 : keepIn) {
  if (display == nullptr) {
    return;
  }
  thread = SDL_ThreadID();
  trimIfLong(true);
  // Added for this pump alone: SDL forgets its watches when it quits, and a
  // game may start it again. Taken out, SDL keeps its room, so adding it
  // again next frame reallocates SDL's list to the size it already has.
  SDL_AddEventWatch(OnSdlEvent, this);
}

KeyFloodGuard::~KeyFloodGuard() {
  if (display != nullptr) {
    SDL_DelEventWatch(OnSdlEvent, this);
  }
}

void KeyFloodGuard::trimIfLong(bool readFirst) noexcept {
  auto* const x = static_cast<Display*>(display);
  if (x != nullptr && SDL_ThreadID() == thread &&
      XEventsQueued(x, readFirst ? QueuedAfterReading : QueuedAlready) > keep) {
    Trim(x, keep, trimmed);
  }
}

#else

KeyFloodGuard::KeyFloodGuard(std::uint32_t /*windowId*/, int keepIn) noexcept : keep(keepIn) {}
KeyFloodGuard::~KeyFloodGuard() = default;
void KeyFloodGuard::trimIfLong(bool /*readFirst*/) noexcept {}

#endif

}  // namespace sapling::sdl::detail
