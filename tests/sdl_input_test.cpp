// Keyboard edge detection against real SDL, driven by real X key events.
// Events pushed into SDL's queue leave its keyboard state alone, so the keys
// are pressed through the X server (xdotool) on our focused window and SDL
// sees them while the renderer pumps events, as in the game.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"

// Last: it brings in Xlib, whose macros would clash with names above.
#include <SDL2/SDL_syswm.h>

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;
using sapling::input::Key;

constexpr Key kSpace = sdl::SCANCODE_SPACE;
constexpr auto kPatience = std::chrono::seconds(2);

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

bool SdlSeesDown(Key key) { return SDL_GetKeyboardState(nullptr)[key] == 1; }

class SdlKeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    renderer = sdl::NewSdlRenderer2D(
        {"sapling input test " + std::to_string(::getpid()), 160, 120, false});
    ASSERT_NE(renderer, nullptr);
    renderer->SetInputHandler([this](const SDL_Event& event) { events.push_back(event); });

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(renderer->GetWindow(), &info), SDL_TRUE) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    ASSERT_TRUE(Xdotool("windowfocus --sync " + std::to_string(info.info.x11.window)));
    ASSERT_TRUE(PumpUntil([this] { return SDL_GetKeyboardFocus() == renderer->GetWindow(); }))
        << "the window never got the keyboard focus";
    ASSERT_FALSE(SdlSeesDown(kSpace)) << "Space is stuck down on the display";
    events.clear();
  }

  void TearDown() override {
    // Never leave a key held on the shared display.
    (void)Xdotool("keyup space");
  }

  // Bounded, so a display that never answers fails the test instead of hanging it.
  static bool Xdotool(const std::string& args) {
    return std::system(("timeout 5 xdotool " + args).c_str()) == 0;
  }

  // Pumps events the way the frame loop does until `done`, for up to two seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (true) {
      if (const core::Error err = renderer->Update()) {
        ADD_FAILURE() << "pump: " << err.Message();
        return false;
      }
      if (done()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  bool SawKey(Uint32 type, SDL_Scancode scancode) const {
    for (const SDL_Event& event : events) {
      if (event.type == type && event.key.keysym.scancode == scancode) {
        return true;
      }
    }
    return false;
  }

  void PressSpace() {
    ASSERT_TRUE(Xdotool("keydown space"));
    ASSERT_TRUE(PumpUntil([] { return SdlSeesDown(kSpace); })) << "SDL never saw Space go down";
  }

  void ReleaseSpace() {
    ASSERT_TRUE(Xdotool("keyup space"));
    ASSERT_TRUE(PumpUntil([] { return !SdlSeesDown(kSpace); })) << "SDL never saw Space go up";
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::vector<SDL_Event> events;
};

struct Edges {
  bool down;
  bool pressed;
  bool released;
  bool operator==(const Edges&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Edges& e) {
  return os << "{down " << e.down << ", just pressed " << e.pressed << ", just released "
            << e.released << "}";
}

Edges Read(sdl::SdlInputHandler& handler, Key key) {
  return {handler.IsKeyDown(key), handler.IsKeyJustPressed(key), handler.IsKeyJustReleased(key)};
}

TEST_F(SdlKeyboardTest, KeyGoingDownIsJustPressedUntilTheNextUpdate) {
  auto handler = sdl::NewSdlInputHandler();
  ASSERT_TRUE(Ok(handler->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, false}));

  PressSpace();
  // No Update since: the handler follows SDL's own array.
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, true, false}));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, true, false})) << "asking again changes nothing";
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, true, false})) << "a quiet pump changes nothing";
  EXPECT_EQ(Read(*handler, sdl::SCANCODE_D), (Edges{false, false, false})) << "other keys";

  ASSERT_TRUE(Ok(handler->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, false, false}));
}

TEST_F(SdlKeyboardTest, KeyGoingUpIsJustReleasedUntilTheNextUpdate) {
  auto handler = sdl::NewSdlInputHandler();
  PressSpace();
  ASSERT_TRUE(Ok(handler->Update()));
  ASSERT_TRUE(Ok(handler->Update()));
  ASSERT_EQ(Read(*handler, kSpace), (Edges{true, false, false}));

  ReleaseSpace();
  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, true}));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, true})) << "a quiet pump changes nothing";

  ASSERT_TRUE(Ok(handler->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, false}));
}

TEST_F(SdlKeyboardTest, TapBetweenTwoUpdatesIsNeitherPressedNorReleased) {
  auto handler = sdl::NewSdlInputHandler();
  ASSERT_TRUE(Ok(handler->Update()));

  ASSERT_TRUE(Xdotool("keydown space keyup space"));
  ASSERT_TRUE(PumpUntil([this] { return SawKey(SDL_KEYUP, SDL_SCANCODE_SPACE); }))
      << "SDL never saw Space go up";
  ASSERT_TRUE(SawKey(SDL_KEYDOWN, SDL_SCANCODE_SPACE)) << "the key did go down";

  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, false}));
  ASSERT_TRUE(Ok(handler->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, false}));
}

TEST_F(SdlKeyboardTest, KeyAlreadyDownCountsAsJustPressedAfterTheFirstUpdate) {
  auto handler = sdl::NewSdlInputHandler();
  PressSpace();
  // Before the first Update both buffers are zero: down, but no edge.
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, false, false}));

  ASSERT_TRUE(Ok(handler->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, true, false}));
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, true, false}));

  ASSERT_TRUE(Ok(handler->Update()));
  EXPECT_EQ(Read(*handler, kSpace), (Edges{true, false, false}));
}

// Beyond the keyboard arrays every key reads as up, before and after the
// handler starts following SDL's array, and with a key held down.
TEST_F(SdlKeyboardTest, KeysBeyondTheKeyboardReadAsUp) {
  const Key keys[] = {sdl::NUM_SCANCODES,
                      sdl::NUM_SCANCODES + 1,
                      4096,
                      Key{1} << 40,
                      std::numeric_limits<Key>::max() - 1,
                      std::numeric_limits<Key>::max()};
  auto handler = sdl::NewSdlInputHandler();
  auto allUp = [&](const char* when) {
    for (const Key key : keys) {
      EXPECT_EQ(Read(*handler, key), (Edges{false, false, false})) << "key " << key << " " << when;
    }
  };
  allUp("before the first Update");
  PressSpace();
  ASSERT_TRUE(Ok(handler->Update()));
  allUp("after the first Update");
  ReleaseSpace();
  ASSERT_TRUE(Ok(handler->Update()));
  allUp("after the second Update");
  EXPECT_EQ(Read(*handler, kSpace), (Edges{false, false, false}));
}

}  // namespace
