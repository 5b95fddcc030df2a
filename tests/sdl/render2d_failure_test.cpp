// NewSdlRenderer2D when SDL fails where real SDL can't be made to fail on
// demand. This executable is linked with --wrap for the calls below, so the
// library's calls reach these stand-ins: each can fail the way a broken driver
// does (a null handle or -1 with SDL's error text left empty), and window
// destruction is counted before it is passed on to SDL.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "sapling/sdl/render2d.hpp"
#include "support/scene_log_lines.hpp"

namespace {

struct Interposed {
  // The reasons the first window attempts fail with, one per attempt ("":
  // none given); attempts beyond them go to SDL.
  std::vector<std::string> windowFailures;
  std::vector<Uint32> windowFlags;  // asked for, attempt by attempt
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
  const auto attempt = static_cast<std::size_t>(interposed.windowAttempts++);
  interposed.windowFlags.push_back(flags);
  if (attempt < interposed.windowFailures.size()) {
    SDL_ClearError();
    if (!interposed.windowFailures[attempt].empty()) {
      SDL_SetError("%s", interposed.windowFailures[attempt].c_str());
    }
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

// The first window is asked for with Vulkan. Only a failure that names
// Vulkan is retried without it, and says so; whatever happens, one line at
// the end says why there is no window, with the reason of the last attempt.
TEST_F(SdlFailureTest, WindowFailuresRetryOnlyForVulkanAndEndInOneLine) {
  constexpr const char* kNoVulkan =
      "Vulkan support is either not configured in SDL or not available in current SDL video "
      "driver (x11) or platform";
  constexpr const char* kNoLoader =
      "Failed loading libvulkan.so.1: libvulkan.so.1: cannot open shared object file";
  const std::string retry = "Creating the SDL window without Vulkan: ";
  struct Case {
    const char* name;
    std::vector<std::string> failures;
    bool made;
    std::vector<Uint32> flags;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"no reason given",
       {""},
       false,
       {SDL_WINDOW_VULKAN},
       {"Failed to create SDL window: SDL_CreateWindow returned no window"}},
      {"a reason that is not Vulkan",
       {"Couldn't find matching GLX visual"},
       false,
       {SDL_WINDOW_VULKAN},
       {"Failed to create SDL window: Couldn't find matching GLX visual"}},
      {"no Vulkan, the retry works",
       {kNoVulkan},
       true,
       {SDL_WINDOW_VULKAN, 0},
       {retry + kNoVulkan}},
      {"no loader, the retry works",
       {kNoLoader},
       true,
       {SDL_WINDOW_VULKAN, 0},
       {retry + kNoLoader}},
      // What SDL says where the loader finds no driver.
      {"no driver, the retry works",
       {"Installed Vulkan doesn't implement the VK_KHR_surface extension"},
       true,
       {SDL_WINDOW_VULKAN, 0},
       {retry + "Installed Vulkan doesn't implement the VK_KHR_surface extension"}},
      {"no Vulkan, the retry fails for its own reason",
       {kNoVulkan, "BadAlloc (insufficient resources for operation)"},
       false,
       {SDL_WINDOW_VULKAN, 0},
       {retry + kNoVulkan,
        "Failed to create SDL window: BadAlloc (insufficient resources for operation)"}},
      {"no Vulkan, the retry fails without a reason",
       {kNoVulkan, ""},
       false,
       {SDL_WINDOW_VULKAN, 0},
       {retry + kNoVulkan, "Failed to create SDL window: SDL_CreateWindow returned no window"}},
  };
  // On the test run's display, as a game's first window would be: the retry
  // is for real displays only. Left up, as a game leaves it: shutting video
  // down unloads the graphics driver, whose leaks then can't be told apart.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    interposed = Interposed{};
    interposed.windowFailures = c.failures;
    testing::internal::CaptureStderr();
    const auto renderer = sdl::NewSdlRenderer2D({Title(c.name), 200, 100, false});
    const std::vector<std::string> log = Messages(testing::internal::GetCapturedStderr());

    EXPECT_EQ(renderer != nullptr, c.made);
    EXPECT_EQ(interposed.windowFlags, c.flags);
    EXPECT_EQ(log, c.log);
    if (!c.made) {
      EXPECT_EQ(interposed.rendererAttempts, 0) << "no renderer without a window";
    }
  }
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
