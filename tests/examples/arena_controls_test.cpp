// The arena's controls over the real SDL trackers: a pad (one of SDL's
// virtual joysticks) plays the game through the same actions as the keys
// and the mouse, and the aim follows whichever hand moved last.
#include "controls.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "rules.hpp"

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;

class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Arena Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
      ADD_FAILURE() << "attach: " << SDL_GetError();
      return;
    }
    id = SDL_JoystickGetDeviceInstanceID(index);
    joystick = SDL_JoystickOpen(index);
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // triggers rest at the bottom
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  ~VirtualPad() {
    if (joystick == nullptr) {
      return;
    }
    SDL_JoystickClose(joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        SDL_JoystickDetachVirtual(i);
      }
    }
  }
  void Axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick, axis, value); }
  void Button(int button, bool down) { SDL_JoystickSetVirtualButton(joystick, button, down); }

 private:
  SDL_JoystickID id = -1;
  SDL_Joystick* joystick = nullptr;
};

class ArenaControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    renderer =
        sdl::NewSdlRenderer2D({"arena controls " + std::to_string(::getpid()), 160, 120, false});
    ASSERT_NE(renderer, nullptr);
    events = sdl::NewSdlEventInputHandler(renderer);
    pads = sdl::NewSdlGamepads(renderer);
    ASSERT_NE(pads, nullptr);
    controls = arena::MakeControls({events, sdl::NewSdlMouse(events), pads});
  }

  // The input half of a frame, in the game loop's order: the map advances
  // the trackers, then the pump drains what the devices reported; the
  // game's callbacks read between two of these.
  void Frame() {
    SDL_JoystickUpdate();
    ASSERT_FALSE(controls.Map->Update());
    ASSERT_FALSE(renderer->Update());
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      Frame();
    }
  }

  arena::Intent Read(arena::Vec pointerWindow = {80, 60}, arena::Vec pointerWorld = {0, 0},
                     arena::Vec player = {0, 0}) {
    return arena::ReadIntent(controls, aim, pointerWindow, pointerWorld, player);
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlEventInputHandler> events;
  std::shared_ptr<sdl::SdlGamepads> pads;
  arena::Controls controls;
  arena::AimSource aim;
};

TEST_F(ArenaControlsTest, APadMovesAimsShootsAndRestarts) {
  VirtualPad pad;
  Frames(2);
  ASSERT_EQ(pads->GetPads().size(), 1U);

  // Left stick right, right stick left, trigger pulled.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  Frames(2);
  arena::Intent intent = Read();
  EXPECT_NEAR(intent.Move.X, 1, 1e-6);
  EXPECT_NEAR(intent.Move.Y, 0, 1e-6);
  EXPECT_LT(intent.Aim.X, -0.9);
  EXPECT_TRUE(intent.Shoot);
  EXPECT_TRUE(aim.UsesPad());

  // Played through the rules: the player walks right, faces and fires left.
  arena::Tuning quiet;
  quiet.FirstSpawn = 1e9;
  arena::World world(1, quiet);
  for (int f = 0; f < 30; ++f) {
    world.Step(Read(), 1.0 / 60);
  }
  EXPECT_GT(world.GetPlayer().X, 100);
  EXPECT_TRUE(world.FacesLeft());
  ASSERT_FALSE(world.GetBullets().empty());
  EXPECT_LT(world.GetBullets().back().Velocity.X, 0);

  // Let go: the last aim stays (the stick at rest aims nowhere), fire stops.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0);
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  Frames(2);
  intent = Read();
  EXPECT_EQ(intent.Move.X, 0);
  EXPECT_EQ(intent.Aim.X, 0);
  EXPECT_FALSE(intent.Shoot);

  // Start restarts, once per press.
  pad.Button(SDL_CONTROLLER_BUTTON_START, true);
  int restarts = 0;
  for (int f = 0; f < 4; ++f) {
    Frame();
    restarts += Read().Restart ? 1 : 0;
  }
  EXPECT_EQ(restarts, 1) << "held for four frames, read as one press";
}

TEST_F(ArenaControlsTest, TheAimFollowsTheHandThatMovedLast) {
  VirtualPad pad;
  Frames(2);
  // The pointer first: the aim is from the player to the pointer's world point.
  EXPECT_FALSE(aim.UsesPad());
  arena::Intent intent = Read({100, 60}, {50, -20}, {10, 10});
  EXPECT_EQ(intent.Aim.X, 40);
  EXPECT_EQ(intent.Aim.Y, -30);

  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  Frames(2);
  intent = Read({100, 60}, {50, -20}, {10, 10});
  EXPECT_TRUE(aim.UsesPad());
  EXPECT_GT(intent.Aim.Y, 0.9);

  // The stick let go and the pointer still: the pad keeps the aim. The
  // pointer's world point moving with the camera does not count as a move.
  pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
  Frames(2);
  intent = Read({100, 60}, {90, 40}, {50, 70});
  EXPECT_TRUE(aim.UsesPad());
  // The hand on the mouse: the pointer aims again.
  intent = Read({140, 60}, {90, 40}, {50, 70});
  EXPECT_FALSE(aim.UsesPad());
  EXPECT_EQ(intent.Aim.X, 40);
}

}  // namespace
