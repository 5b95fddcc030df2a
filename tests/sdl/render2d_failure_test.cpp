// NewSdlRenderer2D when SDL fails where real SDL can't be made to fail on
// demand. This executable is linked with --wrap for the calls below, so the
// library's calls reach these stand-ins: each can fail the way a broken driver
// does (a null handle or -1 with SDL's error text left empty), and window
// destruction is counted before it is passed on to SDL.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sapling/sdl/render2d.hpp"
#include "support/scene_log_lines.hpp"

namespace {

struct Interposed {
  bool failWindow = false;
  bool failFullscreen = false;
  bool failRenderer = false;
  int windowAttempts = 0;
  int rendererAttempts = 0;
  std::vector<Uint32> windowsMade;     // SDL window ids, in order
  std::map<Uint32, int> destroyCalls;  // by window id
};

Interposed interposed;

}  // namespace

// The linker's --wrap names: reserved-looking, but these are the ones it binds.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

SDL_Window* __real_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags);
int __real_SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags);
SDL_Renderer* __real_SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags);
void __real_SDL_DestroyWindow(SDL_Window* window);

SDL_Window* __wrap_SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  ++interposed.windowAttempts;
  if (interposed.failWindow) {
    SDL_ClearError();
    return nullptr;
  }
  SDL_Window* const window = __real_SDL_CreateWindow(title, x, y, w, h, flags);
  if (window != nullptr) {
    interposed.windowsMade.push_back(SDL_GetWindowID(window));
  }
  return window;
}

int __wrap_SDL_SetWindowFullscreen(SDL_Window* window, Uint32 flags) {
  if (interposed.failFullscreen) {
    SDL_ClearError();
    return -1;
  }
  return __real_SDL_SetWindowFullscreen(window, flags);
}

SDL_Renderer* __wrap_SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
  ++interposed.rendererAttempts;
  if (interposed.failRenderer) {
    SDL_ClearError();
    return nullptr;
  }
  return __real_SDL_CreateRenderer(window, index, flags);
}

void __wrap_SDL_DestroyWindow(SDL_Window* window) {
  // Ids, unlike addresses, are never reused within a process.
  ++interposed.destroyCalls[SDL_GetWindowID(window)];
  __real_SDL_DestroyWindow(window);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

namespace sdl = sapling::sdl;

class SdlFailureTest : public testing::Test {
 protected:
  void SetUp() override { interposed = Interposed{}; }
  void TearDown() override { interposed = Interposed{}; }

  // The log messages NewSdlRenderer2D writes; lines that are not log lines
  // (a driver's own chatter) are left out.
  static std::vector<std::string> Messages(const std::string& captured) {
    std::vector<std::string> messages;
    for (const std::string& m : testing_support::LogMessages(captured)) {
      if (m.rfind("<no date/time prefix> ", 0) != 0) {
        messages.push_back(m);
      }
    }
    return messages;
  }

  static std::string Title(const std::string& what) {
    return "sapling failure test " + what + " " + std::to_string(::getpid());
  }
};

std::size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// SDL handed back no window and said nothing: the line still gives a reason,
// and however often the window is tried, nothing else is made.
TEST_F(SdlFailureTest, NoWindowWithoutAReasonLogsAFallbackReason) {
  interposed.failWindow = true;
  testing::internal::CaptureStderr();
  const auto renderer = sdl::NewSdlRenderer2D({Title("no window"), 200, 100, false});
  const std::vector<std::string> log = Messages(testing::internal::GetCapturedStderr());

  EXPECT_EQ(renderer, nullptr);
  EXPECT_GE(interposed.windowAttempts, 1);
  EXPECT_EQ(interposed.rendererAttempts, 0) << "no renderer without a window";
  EXPECT_EQ(CountStartingWith(log, "Failed to create SDL window: "), 1u)
      << testing::PrintToString(log);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Failed to create SDL window: SDL_CreateWindow returned no window");
}

// A step after the window fails: the window made for it is closed, once, and
// the line says which step failed even when SDL gave no reason.
TEST_F(SdlFailureTest, WindowIsClosedWhenALaterStepFails) {
  struct Case {
    const char* name;
    bool fullscreen;
    bool failFullscreen;
    bool failRenderer;
    const char* line;
  };
  const Case cases[] = {
      {"renderer not made", false, false, true,
       "Failed to create SDL renderer: SDL_CreateRenderer returned no renderer"},
      {"fullscreen refused", true, true, false,
       "Failed to set fullscreen: Unknown error (probably using old version of SDL2 and the "
       "function called is not supported?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interposed = Interposed{};
    interposed.failFullscreen = c.failFullscreen;
    interposed.failRenderer = c.failRenderer;
    testing::internal::CaptureStderr();
    const auto renderer = sdl::NewSdlRenderer2D({Title(c.name), 200, 100, c.fullscreen});
    const std::vector<std::string> log = Messages(testing::internal::GetCapturedStderr());

    EXPECT_EQ(renderer, nullptr);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.line);
    ASSERT_FALSE(interposed.windowsMade.empty()) << "the window was made before the failure";
    for (const Uint32 id : interposed.windowsMade) {
      EXPECT_EQ(interposed.destroyCalls[id], 1) << "window " << id << " closed once";
      EXPECT_EQ(SDL_GetWindowFromID(id), nullptr) << "window " << id << " is gone";
    }
  }
}

}  // namespace
