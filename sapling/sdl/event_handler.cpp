#include "sapling/sdl/event_handler.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "sdl/x11_key_flood.hpp"

namespace sapling::sdl {

namespace {

// Of kind Quit, so a game can end cleanly on it without reading the text.
constexpr const char* kQuitText = "Quit system not yet implemented!";

// Closes of windows that a pump other than their own drained. Everything runs
// on the main thread, so no lock; ids of windows gone meanwhile are dropped,
// so it holds at most one entry per open window.
std::vector<Uint32>& PendingCloses() {
  static std::vector<Uint32> pending;
  return pending;
}

bool TakePendingClose(Uint32 windowId) {
  auto& pending = PendingCloses();
  const auto found = std::find(pending.begin(), pending.end(), windowId);
  if (found == pending.end()) {
    return false;
  }
  pending.erase(found);
  return true;
}

void KeepCloseOf(Uint32 windowId) {
  auto& pending = PendingCloses();
  std::erase_if(pending, [](Uint32 id) { return SDL_GetWindowFromID(id) == nullptr; });
  if (std::find(pending.begin(), pending.end(), windowId) == pending.end()) {
    pending.push_back(windowId);
  }
}

bool IsCloseRequest(const SDL_Event& event) {
  return event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE;
}

}  // namespace

namespace {

// The text SDL allocates for an event and leaves to whoever polled it.
class OwnedEventText {
 public:
  explicit OwnedEventText(SDL_Event& event) noexcept {
    switch (event.type) {
      case SDL_TEXTEDITING_EXT:
        text = event.editExt.text;
        break;
      case SDL_DROPFILE:
      case SDL_DROPTEXT:
        text = event.drop.file;
        break;
      default:
        break;
    }
  }
  ~OwnedEventText() { SDL_free(text); }
  OwnedEventText(const OwnedEventText&) = delete;
  OwnedEventText& operator=(const OwnedEventText&) = delete;

 private:
  char* text = nullptr;
};

}  // namespace

core::Error PumpEvents(const SdlEventHandler& handler, std::uint32_t ownWindowId) {
  if (ownWindowId != 0 && !PendingCloses().empty() && TakePendingClose(ownWindowId)) {
    return core::QuitError(kQuitText);
  }
  // One pump a frame, then what it left queued: SDL_PollEvent pumps again
  // whenever it finds no poll cycle under way, so a steady flood (or a game
  // with SDL's poll sentinel turned off) would keep the loop going for ever.
  // A flood of key events is cut meanwhile, or SDL's own pump never ends.
  {
    const detail::KeyFloodGuard guard(ownWindowId);
    SDL_PumpEvents();
  }
  int queued = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  SDL_Event event;
  for (; queued > 0 && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
       --queued) {
    if (event.type == SDL_QUIT) {
      return core::QuitError(kQuitText);
    }
    // A close request is still an ordinary event for the handler; only the
    // quit event itself is kept from it.
    const OwnedEventText owned(event);  // freed even if the handler throws
    if (handler) {
      handler(event);
    }
    if (ownWindowId != 0 && IsCloseRequest(event)) {
      if (event.window.windowID == ownWindowId) {
        return core::QuitError(kQuitText);
      }
      KeepCloseOf(event.window.windowID);
    }
  }
  return core::NoError();
}

}  // namespace sapling::sdl
