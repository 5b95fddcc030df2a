// The action map over the real SDL trackers as a game wires it: the map is
// the frame loop's input, a real window's pump feeds the keyboard, mouse and
// pads, the pad is one of SDL's virtual joysticks and the key is pressed
// through the X server.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sapling/actions/action_map.hpp"
#include "sapling/core/error.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/gamepads.hpp"
#include "sapling/sdl/mouse.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "support/patience.hpp"

// Last: it brings in Xlib, whose macros would clash with names above.
#include <SDL2/SDL_syswm.h>

namespace {

namespace actions = sapling::actions;
namespace core = sapling::core;
namespace sdl = sapling::sdl;
using sapling::input::PadAxis;
using sapling::input::PadButton;

// One pass's answers for the jump action. The defaulted comparison lets a test match the whole
// recorded sequence at once, so an extra or missing pass fails as much as a wrong flag.
struct Seen {
  bool down;
  bool pressed;
  bool released;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{down " << s.down << ", just pressed " << s.pressed << ", just released "
            << s.released << "}";
}

class ActionMapSdlTest : public testing::Test {
 protected:
  void SetUp() override {
    renderer = sdl::NewSdlRenderer2D(
        {"sapling actions test " + std::to_string(::getpid()), 160, 120, false});
    ASSERT_NE(renderer, nullptr);
    // The keyboard and pads are built from the renderer and the mouse from the keyboard's handler,
    // so this order has to stay.
    events = sdl::NewSdlEventInputHandler(renderer);
    pads = sdl::NewSdlGamepads(renderer);
    ASSERT_NE(pads, nullptr);
    map = actions::NewActionMap({events, sdl::NewSdlMouse(events), pads});
    jump = map->AddAction("jump", {actions::KeyBinding(sdl::SCANCODE_SPACE),
                                   actions::PadButtonBinding(PadButton::South)});
    right = map->AddAction("right", {actions::KeyBinding(sdl::SCANCODE_D),
                                     actions::PadAxisBinding(PadAxis::LeftX, 1)});
    root = sapling::node::NewNode();
    // What the game's callbacks see, pass by pass.
    root->OnUpdate([this] {
      seen.push_back({map->IsDown(jump), map->IsJustPressed(jump), map->IsJustReleased(jump)});
      return core::NoError();
    });

    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The counts cover SDL's whole game controller range, so the tests can use the SDL_CONTROLLER_
    // indices directly on the stick.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Sapling Action Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    // One frame lets the pump report the new pad before it is counted. It also leaves an entry in
    // seen, which is why the tests clear the list before their own frames.
    Frame();
    ASSERT_EQ(pads->GetPads().size(), 1U);
  }

  // The X server outlives this process, so a key left down by a test that failed halfway would
  // stay held there; it is let go here after each test.
  void TearDown() override {
    (void)std::system(sapling_test::Bounded("xdotool keyup space").c_str());
    // Null when the setup failed early or a test has already closed the stick itself.
    if (stick != nullptr) {
      SDL_JoystickClose(stick);
    }
  }

  // One whole frame as the game runs it; the map is the loop's input.
  void Frame() {
    // A fatal failure here leaves only this helper; the test that called it runs on.
    const sapling::FrameResult result = sapling::RunFrame(*root, *renderer, *map);
    ASSERT_FALSE(result.Failed()) << result.Message();
  }
  void Button(int button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(stick, button, down ? 1 : 0), 0);
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlEventInputHandler> events;
  std::shared_ptr<sdl::SdlGamepads> pads;
  std::shared_ptr<actions::ActionMap> map;
  std::shared_ptr<sapling::node::Node> root;
  actions::ActionId jump = actions::NoAction;
  actions::ActionId right = actions::NoAction;
  SDL_Joystick* stick = nullptr;
  std::vector<Seen> seen;
};

TEST_F(ActionMapSdlTest, PadPressReachesTheGamesCallbacksOnceAsJustPressed) {
  seen.clear();
  Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();  // the pump sees it
  Frame();  // the pass reads it
  Frame();
  Button(SDL_CONTROLLER_BUTTON_A, false);
  Frame();
  Frame();
  // Five frames give five entries. The callback still reads the old state in the frame whose pump
  // first sees a change, so the press shows in the second entry, and the release, set before the
  // fourth frame, in the fifth.
  EXPECT_EQ(seen, (std::vector<Seen>{{false, false, false},
                                     {true, true, false},
                                     {true, false, false},
                                     {true, false, false},
                                     {false, false, true}}));
}

TEST_F(ActionMapSdlTest, TapShorterThanAFrameIsNotLost) {
  seen.clear();
  Button(SDL_CONTROLLER_BUTTON_A, true);
  // Setting a virtual button only stores its state; this update turns it into an event. Without it
  // the release would overwrite the press and SDL would see no change at all.
  SDL_JoystickUpdate();
  Button(SDL_CONTROLLER_BUTTON_A, false);
  SDL_JoystickUpdate();
  Frame();
  Frame();
  Frame();
  // The first frame's pump takes in both events, so the second pass gets both edges together with
  // the button already up.
  EXPECT_EQ(seen,
            (std::vector<Seen>{{false, false, false}, {false, true, true}, {false, false, false}}));
}

TEST_F(ActionMapSdlTest, StickDrivesAnActionAndPullingThePadLetsGo) {
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767), 0);
  Button(SDL_CONTROLLER_BUTTON_A, true);
  Frame();
  // Read after the frame and not in its callback, so the push that the pump has just taken in
  // shows already.
  EXPECT_TRUE(map->IsDown(right));
  EXPECT_TRUE(map->IsJustPressed(right));
  EXPECT_DOUBLE_EQ(map->GetStrength(right), 1);
  Frame();
  ASSERT_TRUE(map->IsDown(jump));

  // Pulled out while held: the action goes up, once.
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (SDL_JoystickIsVirtual(i) == SDL_TRUE) {
      ASSERT_EQ(SDL_JoystickDetachVirtual(i), 0);
    }
  }
  SDL_JoystickClose(stick);
  // Keeps TearDown from closing the stick a second time.
  stick = nullptr;
  seen.clear();
  Frame();
  EXPECT_FALSE(map->IsDown(right));
  EXPECT_TRUE(map->IsJustReleased(right));
  Frame();
  Frame();
  // The pad goes away during the first frame, after its callback has read jump as held; the
  // release then shows in one pass only.
  EXPECT_EQ(seen,
            (std::vector<Seen>{{true, false, false}, {false, false, true}, {false, false, false}}));
}

TEST_F(ActionMapSdlTest, RebindFromARealKeyPress) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo needs to be told which SDL version the struct was compiled for, or it
  // refuses to fill it.
  SDL_VERSION(&info.version);
  ASSERT_EQ(SDL_GetWindowWMInfo(renderer->GetWindow(), &info), SDL_TRUE) << SDL_GetError();
  const std::string window = std::to_string(info.info.x11.window);
  ASSERT_EQ(std::system(sapling_test::Bounded("xdotool windowfocus --sync " + window).c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
  while (SDL_GetKeyboardFocus() != renderer->GetWindow() &&
         std::chrono::steady_clock::now() < deadline) {
    // SDL learns of the new focus through events, so frames must run for this wait to end.
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(SDL_GetKeyboardFocus(), renderer->GetWindow());

  map->StartRebind(jump, 1);  // the pad's slot
  // Ends the frame the rebind started in, whose input the map doesn't take.
  Frame();
  ASSERT_EQ(std::system(sapling_test::Bounded("xdotool keydown space keyup space").c_str()), 0);
  const auto until = std::chrono::steady_clock::now() + sapling_test::Patience();
  // The key comes by way of the X server at no fixed time, so frames run until the map takes it or
  // patience runs out.
  while (map->IsRebinding() && std::chrono::steady_clock::now() < until) {
    Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(map->IsRebinding()) << "the key never reached the map";
  const auto bindings = map->GetBindings(jump);
  // Jump had space in slot 0 and the pad button in slot 1. Space replaces the button and its old
  // entry goes, which leaves one binding.
  EXPECT_EQ(std::vector<actions::Binding>(bindings.begin(), bindings.end()),
            std::vector<actions::Binding>{actions::KeyBinding(sdl::SCANCODE_SPACE)})
      << "Space was bound already: it moves to the slot, not doubled";
}

}  // namespace
