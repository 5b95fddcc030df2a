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
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/event_input_handler.hpp"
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
    windowId = std::to_string(info.info.x11.window);
    ASSERT_TRUE(Xdotool("windowfocus --sync " + windowId));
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
  std::string windowId;  // the X window, for xdotool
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

// ---------------------------------------------------------------------------
// The event-counting tracker, fed by the same pump. The fixture's own raw
// handler stays installed throughout: both get every event.

Edges Read(sdl::SdlEventInputHandler& handler, Key key) {
  return {handler.IsKeyDown(key), handler.IsKeyJustPressed(key), handler.IsKeyJustReleased(key)};
}

Edges ReadButton(const sdl::SdlEventInputHandler& handler, sdl::MouseButton b) {
  return {handler.IsMouseButtonDown(b), handler.IsMouseButtonJustPressed(b),
          handler.IsMouseButtonJustReleased(b)};
}

TEST_F(SdlKeyboardTest, EventTrackerSeesATapBetweenTwoUpdatesOnce) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  auto plain = sdl::NewSdlInputHandler();
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(Ok(plain->Update()));

  ASSERT_TRUE(Xdotool("keydown space keyup space"));
  ASSERT_TRUE(PumpUntil([this] { return SawKey(SDL_KEYUP, SDL_SCANCODE_SPACE); }))
      << "SDL never saw Space go up (the raw handler must still get events)";

  EXPECT_EQ(Read(*tracker, kSpace), (Edges{false, true, true})) << "the tap reads in the next pass";
  EXPECT_EQ(Read(*plain, kSpace), (Edges{false, false, false})) << "SdlInputHandler keeps its rule";
  EXPECT_EQ(Read(*tracker, sdl::SCANCODE_D), (Edges{false, false, false})) << "other keys";

  ASSERT_TRUE(Ok(tracker->Update()));
  EXPECT_EQ(Read(*tracker, kSpace), (Edges{false, false, false})) << "and in that pass only";
}

TEST_F(SdlKeyboardTest, EventTrackerReadsAKeyHeldAcrossUpdatesAsSdlInputHandler) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  auto plain = sdl::NewSdlInputHandler();
  auto both = [&](const char* when) {
    EXPECT_EQ(Read(*tracker, kSpace), Read(*plain, kSpace)) << when;
  };
  auto update = [&] {
    ASSERT_TRUE(Ok(tracker->Update()));
    ASSERT_TRUE(Ok(plain->Update()));
  };
  both("before any Update");
  update();
  PressSpace();
  both("pressed");
  EXPECT_EQ(Read(*tracker, kSpace), (Edges{true, true, false}));
  update();
  both("held");
  ASSERT_TRUE(Ok(renderer->Update()));
  update();
  both("still held");
  ReleaseSpace();
  both("released");
  EXPECT_EQ(Read(*tracker, kSpace), (Edges{false, false, true}));
  update();
  both("up");
  EXPECT_EQ(Read(*tracker, kSpace), (Edges{false, false, false}));
}

TEST_F(SdlKeyboardTest, EventTrackerTakesNoRepeatForAPress) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  // Pushed events leave SDL's keyboard array alone: only the events count.
  SDL_Event repeat{};
  repeat.type = SDL_KEYDOWN;
  repeat.key.state = SDL_PRESSED;
  repeat.key.repeat = 1;
  repeat.key.keysym.scancode = SDL_SCANCODE_F7;
  ASSERT_EQ(SDL_PushEvent(&repeat), 1);
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_FALSE(tracker->IsKeyJustPressed(sdl::SCANCODE_F7)) << "a repeat is no press";

  SDL_Event press = repeat;
  press.key.repeat = 0;
  ASSERT_EQ(SDL_PushEvent(&press), 1);
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_TRUE(tracker->IsKeyJustPressed(sdl::SCANCODE_F7));
}

TEST_F(SdlKeyboardTest, EventTrackerFollowsTheMouseThroughTheCamera) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(Xdotool("mousemove --window " + windowId + " 40 30"));
  ASSERT_TRUE(PumpUntil([&] {
    return tracker->GetMousePosition().X == 40 && tracker->GetMousePosition().Y == 30;
  })) << "the pointer never arrived at (40, 30): "
      << tracker->GetMousePosition().String();
  EXPECT_EQ(tracker->GetMouseWorldPosition().X, 40) << "no camera: world units are pixels";
  EXPECT_EQ(tracker->GetMouseWorldPosition().Y, 30);

  // world = offset + pixel / zoom, the inverse of where the renderer draws.
  auto camera = sapling::rendering::NewStandardCamera();
  camera->SetZoom(2);
  camera->SetOffset({100, -50});
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  EXPECT_EQ(tracker->GetMouseWorldPosition().X, 120);
  EXPECT_EQ(tracker->GetMouseWorldPosition().Y, -35);
  camera->SetZoom(0.5);
  EXPECT_EQ(tracker->GetMouseWorldPosition().X, 180) << "the camera is read at each call";
  EXPECT_EQ(tracker->GetMouseWorldPosition().Y, 10);
}

TEST_F(SdlKeyboardTest, EventTrackerLosesNoClickAndCountsTheWheel) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(Xdotool("mousemove --window " + windowId + " 20 20"));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMousePosition().X == 20; }));
  const auto left = sdl::MOUSE_BUTTON_LEFT;
  const auto right = sdl::MOUSE_BUTTON_RIGHT;

  // A click inside one pump: pressed and released in the next pass.
  bool upSeen = false;
  renderer->AddEventHandler(
      [&upSeen](const SDL_Event& e) { upSeen = upSeen || e.type == SDL_MOUSEBUTTONUP; });
  ASSERT_TRUE(Xdotool("click 1"));
  ASSERT_TRUE(PumpUntil([&] { return upSeen; })) << "SDL never saw the click";
  EXPECT_EQ(ReadButton(*tracker, left), (Edges{false, true, true}));
  EXPECT_EQ(ReadButton(*tracker, right), (Edges{false, false, false}));
  ASSERT_TRUE(Ok(tracker->Update()));
  EXPECT_EQ(ReadButton(*tracker, left), (Edges{false, false, false}));

  // Held across Updates: down, just pressed once, just released once.
  ASSERT_TRUE(Xdotool("mousedown 3"));
  ASSERT_TRUE(PumpUntil([&] { return tracker->IsMouseButtonDown(right); }));
  EXPECT_EQ(ReadButton(*tracker, right), (Edges{true, true, false}));
  ASSERT_TRUE(Ok(tracker->Update()));
  EXPECT_EQ(ReadButton(*tracker, right), (Edges{true, false, false}));
  ASSERT_TRUE(Xdotool("mouseup 3"));
  ASSERT_TRUE(PumpUntil([&] { return !tracker->IsMouseButtonDown(right); }));
  EXPECT_EQ(ReadButton(*tracker, right), (Edges{false, false, true}));
  ASSERT_TRUE(Ok(tracker->Update()));
  EXPECT_EQ(ReadButton(*tracker, right), (Edges{false, false, false}));

  // The wheel: notches since the last Update, away from the user positive.
  ASSERT_TRUE(Xdotool("click 4"));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMouseWheel().Y == 1; }))
      << "wheel " << tracker->GetMouseWheel().String();
  ASSERT_TRUE(Ok(tracker->Update()));
  EXPECT_EQ(tracker->GetMouseWheel().Y, 0) << "forgotten at the Update";
  ASSERT_TRUE(Xdotool("click --repeat 2 --delay 10 5"));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMouseWheel().Y <= -2; }));
  EXPECT_EQ(tracker->GetMouseWheel().Y, -2);
  EXPECT_EQ(tracker->GetMouseWheel().X, 0);

  // Buttons SDL does not have read as up.
  EXPECT_EQ(ReadButton(*tracker, 200), (Edges{false, false, false}));
}

TEST_F(SdlKeyboardTest, DroppingTheEventTrackerUnhooksIt) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  tracker.reset();
  ASSERT_TRUE(Xdotool("keydown space keyup space"));
  ASSERT_TRUE(PumpUntil([this] { return SawKey(SDL_KEYUP, SDL_SCANCODE_SPACE); }))
      << "the pump goes on, and the raw handler still gets every event";
}

}  // namespace
