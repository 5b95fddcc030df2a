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
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/camera_transform.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/patience.hpp"

// Last: it brings in Xlib, whose macros would clash with names above.
#include <SDL2/SDL_syswm.h>

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;
using sapling::input::Key;

constexpr Key kSpace = sdl::SCANCODE_SPACE;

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

    windowId = XWindowOf(renderer->GetWindow());
    ASSERT_FALSE(HasFailure());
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

  // The X window behind an SDL window, as xdotool names it.
  static std::string XWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
    EXPECT_EQ(info.subsystem, SDL_SYSWM_X11);
    return std::to_string(info.info.x11.window);
  }

  // Moves the pointer to (x, y) in our window by way of a point beside it: a
  // pointer already there (left by an earlier test's window at the same
  // place) would make no motion event at all.
  bool MovePointer(int x, int y) const {
    return Xdotool("mousemove --window " + windowId + " " + std::to_string(x + 1) + " " +
                   std::to_string(y + 1) + " mousemove --window " + windowId + " " +
                   std::to_string(x) + " " + std::to_string(y));
  }

  // Lets go of the left button when a test ends, however it ends: a button
  // left down on the shared display would hold the next test's pointer.
  struct LeftButtonLetGo {
    LeftButtonLetGo() = default;
    LeftButtonLetGo(const LeftButtonLetGo&) = delete;
    LeftButtonLetGo& operator=(const LeftButtonLetGo&) = delete;
    ~LeftButtonLetGo() { (void)Xdotool("mouseup 1"); }
  };

  // Bounded, so a display that never answers fails the test instead of hanging it.
  static bool Xdotool(const std::string& args) {
    return std::system(sapling_test::Bounded("xdotool " + args).c_str()) == 0;
  }

  // Pumps events the way the frame loop does until `done`, for up to the patience.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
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

// In the browser SDL's state changes as the page gets a key or a click,
// between frames, and the event waits in the queue for the next pump: the
// pass before that pump reads the edge from the state, and the event must
// not make it an edge a second time. SDL_PumpEvents alone (no poll) brings
// about the same order here: the state changes, the event stays queued.
TEST_F(SdlKeyboardTest, EventTrackerCountsAnEdgeOnceWhenSdlsStateShowedItFirst) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(20, 20));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMousePosition().X == 20; }));
  ASSERT_TRUE(Ok(tracker->Update()));
  const auto stateOnly = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      SDL_PumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  const auto left = sdl::MOUSE_BUTTON_LEFT;
  const auto leftInSdl = [] {
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
  };

  struct Step {
    const char* what;
    std::string xdotool;
    std::function<bool()> sdlShows;
    std::function<Edges()> read;
    Edges first;
    Edges after;
  };
  const std::vector<Step> steps{
      {"Space down",
       "keydown space",
       [] { return SdlSeesDown(kSpace); },
       [&] { return Read(*tracker, kSpace); },
       {true, true, false},
       {true, false, false}},
      {"Space up",
       "keyup space",
       [] { return !SdlSeesDown(kSpace); },
       [&] { return Read(*tracker, kSpace); },
       {false, false, true},
       {false, false, false}},
      {"left button down",
       "mousedown 1",
       leftInSdl,
       [&] { return ReadButton(*tracker, left); },
       {true, true, false},
       {true, false, false}},
      {"left button up",
       "mouseup 1",
       [&] { return !leftInSdl(); },
       [&] { return ReadButton(*tracker, left); },
       {false, false, true},
       {false, false, false}},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(Xdotool(step.xdotool));
    ASSERT_TRUE(stateOnly(step.sdlShows)) << "SDL never showed " << step.what;
    EXPECT_EQ(step.read(), step.first) << step.what << ": the pass before the pump";
    ASSERT_TRUE(Ok(tracker->Update()));
    ASSERT_TRUE(Ok(renderer->Update()));  // hands out the queued event
    EXPECT_EQ(step.read(), step.after) << step.what << ": the pass after the pump";
    ASSERT_TRUE(Ok(tracker->Update()));
  }
}

TEST_F(SdlKeyboardTest, EventTrackerFollowsTheMouseThroughTheCamera) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(40, 30));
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

// The pointer's world position, under every camera kind and after the window
// changes size, is where the draw puts that world point: a sprite drawn at it
// covers the pixel under the pointer, and the transform takes it back to the
// window position.
TEST_F(SdlKeyboardTest, TheMousesWorldPositionIsWhereTheDrawPutsIt) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  // A 2x2 magenta square: drawn with its corner on the pointer's world point,
  // it covers the pointer's pixel whatever the zoom (at least 1 here).
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 2, 2, 32, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr);
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 255, 0, 255, 255));
  SDL_Texture* raw = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  SDL_FreeSurface(surface);
  ASSERT_NE(raw, nullptr);
  const auto square = std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), raw);

  std::vector<std::int32_t> resizes;
  const sdl::EventHandlerId hook =
      renderer->AddResizeHandler([&resizes](std::int32_t w, std::int32_t h) {
        resizes.push_back(w);
        resizes.push_back(h);
      });
  ASSERT_NE(hook, 0u);

  auto standard = sapling::rendering::NewStandardCamera();
  standard->SetZoom(2);
  standard->SetOffset({-15, 7.5});
  auto centered = sapling::rendering::NewCenteredCamera();
  centered->SetZoom(1.5);
  centered->SetOffset({300, -40});
  struct Case {
    const char* name;
    std::shared_ptr<sapling::rendering::Camera2D> camera;
    int width;  // the window's size for this case
    int height;
    bool full;  // draw through DrawTexture2DEx (a field set) instead of the plain draw
  };
  const Case cases[] = {
      {"no camera", nullptr, 160, 120, false},
      {"standard camera", standard, 160, 120, false},
      {"centered camera", centered, 160, 120, false},
      {"centered camera, full draw", centered, 160, 120, true},
      {"centered camera after a resize", centered, 220, 90, false},
      {"standard camera after a resize", standard, 220, 90, true},
  };
  const int points[][2] = {{40, 30}, {97, 61}, {5, 83}};
  for (const Case& c : cases) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(renderer->GetWindow(), &w, &h);
    if (w != c.width || h != c.height) {
      resizes.clear();
      SDL_SetWindowSize(renderer->GetWindow(), c.width, c.height);
      ASSERT_TRUE(PumpUntil([&resizes] { return !resizes.empty(); }))
          << c.name << ": no resize was reported";
      ASSERT_EQ(resizes, (std::vector<std::int32_t>{c.width, c.height})) << c.name;
    }
    ASSERT_TRUE(Ok(renderer->SetCamera(c.camera)));
    for (const auto& point : points) {
      const int x = point[0];
      const int y = point[1];
      ASSERT_TRUE(MovePointer(x, y));
      ASSERT_TRUE(PumpUntil([&] {
        return tracker->GetMousePosition().X == x && tracker->GetMousePosition().Y == y;
      })) << c.name
          << ": the pointer never arrived";
      const core::Vector2 world = tracker->GetMouseWorldPosition();
      const core::Vector2 back = sapling::rendering::WindowToWorld(
          sapling::rendering::WorldToWindow(world, renderer->GetView()), renderer->GetView());
      EXPECT_NEAR(back.X, world.X, 1e-9) << c.name;
      const core::Vector2 window = sapling::rendering::WorldToWindow(world, renderer->GetView());
      EXPECT_NEAR(window.X, x, 1e-9) << c.name;
      EXPECT_NEAR(window.Y, y, 1e-9) << c.name;

      ASSERT_TRUE(Ok(renderer->Draw()));
      auto sprite = sapling::node::NewSprite2D(square);
      sprite->Position = world;
      if (c.full) {
        sprite->Tint = {255, 0, 254, 255};
      }
      ASSERT_TRUE(Ok(sprite->Draw(*renderer)));
      Uint32 pixel = 0;
      const SDL_Rect one{x, y, 1, 1};
      ASSERT_EQ(
          SDL_RenderReadPixels(renderer->GetRenderer(), &one, SDL_PIXELFORMAT_RGB888, &pixel, 4),
          0);
      EXPECT_EQ(pixel & 0xFFFF00, 0xFF0000u) << c.name << ": no square under the pointer at (" << x
                                             << "," << y << "), world " << world.String();
      // While screen space is on the world position stays the world's.
      ASSERT_TRUE(Ok(renderer->SetScreenSpace(true)));
      EXPECT_EQ(tracker->GetMouseWorldPosition().X, world.X) << c.name;
      EXPECT_EQ(tracker->GetMouseWorldPosition().Y, world.Y) << c.name;
      ASSERT_TRUE(Ok(renderer->SetScreenSpace(false)));
    }
  }
  renderer->RemoveEventHandler(hook);
  resizes.clear();
  SDL_SetWindowSize(renderer->GetWindow(), 160, 120);
  ASSERT_TRUE(PumpUntil([this] {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(renderer->GetWindow(), &w, &h);
    return w == 160 && h == 120;
  }));
  EXPECT_TRUE(resizes.empty()) << "a removed resize handler was called";
}

TEST_F(SdlKeyboardTest, EventTrackerLosesNoClickAndCountsTheWheel) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(20, 20));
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

// SDL's state ahead of its queue, as in the browser, where events arrive
// between pumps: the press is in the state and its event still queued. It
// counts in exactly one pass, not once from the state and again from the
// event.
TEST_F(SdlKeyboardTest, EventTrackerCountsAPressAheadOfItsEventOnce) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(20, 20));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMousePosition().X == 20; }));
  const auto left = sdl::MOUSE_BUTTON_LEFT;
  ASSERT_TRUE(Xdotool("mousedown 1"));
  // SDL_PumpEvents alone: the state changes, the event waits in the queue.
  const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
  while ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    SDL_PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool stateAhead = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
  int pressedPasses = 0;
  for (int pass = 0; pass < 3; ++pass) {
    pressedPasses += tracker->IsMouseButtonJustPressed(left) ? 1 : 0;
    ASSERT_TRUE(Ok(tracker->Update()));
    ASSERT_TRUE(Ok(renderer->Update()));
  }
  EXPECT_TRUE(tracker->IsMouseButtonDown(left));
  ASSERT_TRUE(Xdotool("mouseup 1"));
  ASSERT_TRUE(PumpUntil([&] { return !tracker->IsMouseButtonDown(left); }));
  ASSERT_TRUE(stateAhead) << "SDL never saw the button go down";
  EXPECT_EQ(pressedPasses, 1);
}

// A press that reaches the window right after it gains the keyboard focus
// (a click that focuses it, or one within the same frame as the focus) is a
// click like any other. Both X events wait in the display connection's queue
// before a single pump takes them, so they are handled back to back, as in
// a game that pumps once a frame.
TEST_F(SdlKeyboardTest, APressRightAfterTheFocusComesIsNotLost) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  const LeftButtonLetGo letGo;
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(20, 20));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMousePosition().X == 20; }));

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(renderer->GetWindow(), &info), SDL_TRUE) << SDL_GetError();
  Display* const display = info.info.x11.display;
  const std::string root = std::to_string(XDefaultRootWindow(display));
  ASSERT_TRUE(Xdotool("windowfocus --sync " + root));
  ASSERT_TRUE(PumpUntil([this] { return SDL_GetKeyboardFocus() != renderer->GetWindow(); }))
      << "the window kept the keyboard focus";

  ASSERT_TRUE(Xdotool("windowfocus --sync " + windowId + " mousedown 1"));
  // Read off the connection into Xlib's queue, left there for SDL.
  const auto pressQueued = [display] {
    bool found = false;
    XEvent ignored;
    (void)XCheckIfEvent(
        display, &ignored,
        [](Display*, XEvent* e, XPointer seen) {
          *reinterpret_cast<bool*>(seen) |= e->type == ButtonPress;
          return False;
        },
        reinterpret_cast<XPointer>(&found));
    return found;
  };
  const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
  while (!pressQueued()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the press never reached the window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SDL_PumpEvents();
  EXPECT_EQ(SDL_GetKeyboardFocus(), renderer->GetWindow());
  EXPECT_NE(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK, 0U)
      << "SDL dropped the press that came with the focus";
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(ReadButton(*tracker, sdl::MOUSE_BUTTON_LEFT), (Edges{true, true, false}));
  // Up again, and seen up: SDL keeps one mouse for the process, and the
  // tests after this one (in the same process under valgrind) start from it.
  ASSERT_TRUE(Xdotool("mouseup 1"));
  ASSERT_TRUE(
      PumpUntil([] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0; }));
}

// The renderer's maker sets the hint only at SDL's default priority: a game
// that set it otherwise keeps its own setting.
TEST(SdlFocusClickHint, TheGamesOwnSettingStays) {
  ASSERT_EQ(SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "0"), SDL_TRUE);
  auto renderer = sdl::NewSdlRenderer2D({"sapling hint test", 64, 64, false});
  ASSERT_NE(renderer, nullptr);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH), "0");
  ASSERT_EQ(SDL_ResetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH), SDL_TRUE);
  auto second = sdl::NewSdlRenderer2D({"sapling hint test", 64, 64, false});
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH), "1") << "unset, the maker's own";
}

TEST_F(SdlKeyboardTest, DroppingTheEventTrackerUnhooksIt) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  tracker.reset();
  ASSERT_TRUE(Xdotool("keydown space keyup space"));
  ASSERT_TRUE(PumpUntil([this] { return SawKey(SDL_KEYUP, SDL_SCANCODE_SPACE); }))
      << "the pump goes on, and the raw handler still gets every event";
}

// A second window on the same queue: its clicks, moves, wheel and keys go
// through the first renderer's pump but are not the first tracker's.
TEST_F(SdlKeyboardTest, EventTrackerKeepsToItsOwnWindow) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  auto other = sdl::NewSdlRenderer2D(
      {"sapling input test other " + std::to_string(::getpid()), 160, 120, false});
  ASSERT_NE(other, nullptr);
  // Side by side, so the pointer over one is never over the other.
  SDL_SetWindowPosition(renderer->GetWindow(), 0, 0);
  SDL_SetWindowPosition(other->GetWindow(), 400, 300);
  const std::string otherId = XWindowOf(other->GetWindow());
  ASSERT_FALSE(HasFailure());
  const Uint32 otherSdlId = SDL_GetWindowID(other->GetWindow());
  const LeftButtonLetGo letGo;

  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(20, 20));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMousePosition().X == 20; }));
  const auto sawInOther = [&](Uint32 type) {
    for (const SDL_Event& e : events) {
      if (e.type == type && e.button.windowID == otherSdlId) {
        return true;
      }
    }
    return false;
  };

  // A click and a wheel notch over the other window.
  ASSERT_TRUE(Xdotool("mousemove --window " + otherId + " 30 40 click 1 click 4"));
  ASSERT_TRUE(PumpUntil([&] {
    return sawInOther(SDL_MOUSEBUTTONUP) && sawInOther(SDL_MOUSEWHEEL);
  })) << "the other window's click never came through this pump";
  const auto left = sdl::MOUSE_BUTTON_LEFT;
  EXPECT_EQ(ReadButton(*tracker, left), (Edges{false, false, false}))
      << "a click in another window";
  // Leaving, the pointer was last seen on this window's edge; the other
  // window's (30, 40) is in that window's pixels.
  const core::Vector2 at = tracker->GetMousePosition();
  EXPECT_FALSE(at.X == 30 && at.Y == 40) << "a move in another window: " << at.String();
  EXPECT_TRUE(at.X >= 0 && at.X < 160 && at.Y >= 0 && at.Y < 120) << at.String();
  EXPECT_EQ(tracker->GetMouseWheel().Y, 0);

  // A button held over the other window is not held here, even though SDL's
  // one mouse has it down.
  ASSERT_TRUE(Xdotool("mousedown 1"));
  ASSERT_TRUE(
      PumpUntil([] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0; }));
  EXPECT_EQ(ReadButton(*tracker, left), (Edges{false, false, false})) << "held in another window";
  ASSERT_TRUE(Xdotool("mouseup 1"));
  ASSERT_TRUE(
      PumpUntil([] { return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0; }));

  // A tap while the other window has the keyboard.
  ASSERT_TRUE(Xdotool("windowfocus --sync " + otherId));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == other->GetWindow(); }));
  events.clear();
  ASSERT_TRUE(Xdotool("keydown space keyup space"));
  ASSERT_TRUE(PumpUntil([&] {
    for (const SDL_Event& e : events) {
      if (e.type == SDL_KEYUP && e.key.windowID == otherSdlId) {
        return true;
      }
    }
    return false;
  })) << "the other window's key never came through this pump";
  EXPECT_EQ(Read(*tracker, kSpace), (Edges{false, false, false})) << "a tap in another window";

  // Its own window's events still count.
  ASSERT_TRUE(Xdotool("windowfocus --sync " + windowId));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == renderer->GetWindow(); }));
  ASSERT_TRUE(Xdotool("mousemove --window " + windowId + " 50 60 click 1"));
  ASSERT_TRUE(PumpUntil([&] { return tracker->IsMouseButtonJustReleased(left); }));
  EXPECT_EQ(ReadButton(*tracker, left), (Edges{false, true, true}));
  EXPECT_EQ(tracker->GetMousePosition().X, 50);
  EXPECT_EQ(tracker->GetMousePosition().Y, 60);
}

// SDL drops events beyond a full queue (65,535 between two pumps) but still
// changes its own keyboard and mouse state. Each press or release here goes
// either normally or into a full queue; none may be lost or leave anything
// stuck, for a mouse button as for a key.
TEST_F(SdlKeyboardTest, EventTrackerLosesNoEdgeToAFullQueue) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  const LeftButtonLetGo letGo;
  ASSERT_TRUE(MovePointer(20, 20));
  ASSERT_TRUE(PumpUntil([&] { return tracker->GetMousePosition().X == 20; }));
  ASSERT_TRUE(PumpUntil([&] { return SDL_GetMouseFocus() == renderer->GetWindow(); }));

  // Fills SDL's queue to the brim with events nobody reads.
  const auto fillQueue = [] {
    SDL_Event filler{};
    filler.type = SDL_USEREVENT;
    int pushed = 0;
    while (pushed < 100000 && SDL_PushEvent(&filler) == 1) {
      ++pushed;
    }
    return pushed;
  };
  // Lets SDL take in the X events (and drop them into the full queue) until
  // its own state says `done`; then the renderer drains the queue as usual.
  const auto sdlTakesIn = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      SDL_PumpEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  };
  const auto leftDown = [] {
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
  };

  struct Device {
    const char* name;
    std::string down, up;  // xdotool commands
    Uint32 downEvent, upEvent;
    std::function<bool()> sdlDown;
    std::function<Edges()> read;
  };
  const Device devices[] = {
      {"left button", "mousedown 1", "mouseup 1", SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, leftDown,
       [&] { return ReadButton(*tracker, sdl::MOUSE_BUTTON_LEFT); }},
      {"Space", "keydown space", "keyup space", SDL_KEYDOWN, SDL_KEYUP,
       [] { return SdlSeesDown(kSpace); }, [&] { return Read(*tracker, kSpace); }},
  };
  struct Flooded {
    bool press, release;
  };
  const Flooded cases[] = {{false, true}, {true, false}, {true, true}};

  for (const Device& device : devices) {
    for (const Flooded& flooded : cases) {
      SCOPED_TRACE(std::string(device.name) + ", press " + (flooded.press ? "dropped" : "kept") +
                   ", release " + (flooded.release ? "dropped" : "kept"));
      const auto edge = [&](bool dropped, const std::string& command, Uint32 type, bool wantDown) {
        events.clear();
        if (dropped) {
          ASSERT_GT(fillQueue(), 60000);
        }
        ASSERT_TRUE(Xdotool(command));
        if (dropped) {
          ASSERT_TRUE(sdlTakesIn([&] { return device.sdlDown() == wantDown; }));
          ASSERT_TRUE(Ok(renderer->Update()));
          for (const SDL_Event& e : events) {
            ASSERT_NE(e.type, type) << "the event was not dropped: the queue was not full";
          }
        } else {
          ASSERT_TRUE(PumpUntil([&] { return device.sdlDown() == wantDown; }));
        }
      };
      ASSERT_TRUE(Ok(tracker->Update()));
      edge(flooded.press, device.down, device.downEvent, true);
      EXPECT_EQ(device.read(), (Edges{true, true, false})) << "pressed";
      ASSERT_TRUE(Ok(tracker->Update()));
      EXPECT_EQ(device.read(), (Edges{true, false, false})) << "held";
      edge(flooded.release, device.up, device.upEvent, false);
      EXPECT_EQ(device.read(), (Edges{false, false, true})) << "released";
      ASSERT_TRUE(Ok(tracker->Update()));
      EXPECT_EQ(device.read(), (Edges{false, false, false})) << "up, and nothing stuck";
      if (HasFailure()) {
        return;
      }
    }
  }
}

// A camera that cannot be undone (zoom 0, -0, NaN; an offset that is not
// finite) gives the last world point the tracker reported, never inf or NaN.
TEST_F(SdlKeyboardTest, EventTrackerKeepsAFiniteWorldPositionForACameraWithNoInverse) {
  auto tracker = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(tracker->Update()));
  ASSERT_TRUE(MovePointer(40, 30));
  ASSERT_TRUE(PumpUntil(
      [&] { return tracker->GetMousePosition().X == 40 && tracker->GetMousePosition().Y == 30; }));
  auto camera = sapling::rendering::NewStandardCamera();
  ASSERT_TRUE(Ok(renderer->SetCamera(camera)));
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();

  struct Bad {
    const char* name;
    double zoom;
    core::Vector2 offset;
  };
  const Bad cases[] = {
      {"zoom 0", 0.0, {100, -50}},       {"zoom -0", -0.0, {100, -50}},
      {"zoom NaN", kNaN, {100, -50}},    {"zoom 0, offset 0", 0.0, {0, 0}},
      {"offset inf", 1.0, {kInf, 0}},    {"offset -inf", 1.0, {0, -kInf}},
      {"offset NaN", 2.0, {kNaN, kNaN}}, {"zoom denormal", 5e-324, {0, 0}},
  };
  double goodZoom = 2;
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    // A good camera first; each case starts from another last point.
    camera->SetZoom(goodZoom);
    camera->SetOffset({100, -50});
    const core::Vector2 good = tracker->GetMouseWorldPosition();
    EXPECT_EQ(good.X, 100 + 40 / goodZoom);
    EXPECT_EQ(good.Y, -50 + 30 / goodZoom);
    goodZoom *= 2;

    camera->SetZoom(bad.zoom);
    camera->SetOffset(bad.offset);
    const core::Vector2 kept = tracker->GetMouseWorldPosition();
    EXPECT_EQ(kept.X, good.X) << kept.String();
    EXPECT_EQ(kept.Y, good.Y) << kept.String();
  }

  // A tracker that never had a good answer gives the window position.
  auto fresh = sdl::NewSdlEventInputHandler(renderer);
  camera->SetZoom(0);
  camera->SetOffset({7, 7});
  ASSERT_TRUE(MovePointer(45, 35));
  ASSERT_TRUE(PumpUntil([&] { return fresh->GetMousePosition().X == 45; }));
  EXPECT_EQ(fresh->GetMouseWorldPosition().X, 45);
  EXPECT_EQ(fresh->GetMouseWorldPosition().Y, 35);
  // And a camera that is good again is followed again.
  camera->SetZoom(0.5);
  EXPECT_EQ(fresh->GetMouseWorldPosition().X, 7 + 90);
  EXPECT_EQ(fresh->GetMouseWorldPosition().Y, 7 + 70);
}

}  // namespace
