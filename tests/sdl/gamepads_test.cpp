// Pads against real SDL: SDL's virtual joysticks, seen through its
// game-controller API in a real window, with the renderer's pump draining
// the events as the frame loop does.

#include "sapling/sdl/gamepads.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/input/gamepads.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "support/live_heap.hpp"

namespace {

namespace core = sapling::core;
namespace sdl = sapling::sdl;
using sapling::input::AnyPad;
using sapling::input::PadAxis;
using sapling::input::PadButton;
using sapling::input::PadId;

// Turns an Error into a gtest result, so that ASSERT_TRUE(Ok(call)) prints the message when the
// call fails. An Error tests true when it holds a failure, hence the flipped sense.
testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// What the rumble callback was last told. The strengths are overwritten by each call, so `calls`
// is what tells a repeated value from no call at all.
struct RumbleLog {
  int calls = 0;
  Uint16 low = 0;
  Uint16 high = 0;
};

// SDL calls this through a C function pointer, with the pad's own rumbleLog as userdata. The 0 it
// returns tells SDL that the motors took the command.
int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high) {
  auto* log = static_cast<RumbleLog*>(userdata);
  ++log->calls;
  log->low = low;
  log->high = high;
  return 0;
}

// One of SDL's virtual joysticks, attached for the object's life. As a
// game-controller type with the standard counts SDL maps it by itself.
class VirtualPad {
 public:
  // The defaults describe a pad that SDL maps without help, so a test names only what differs, as
  // in {.name = "First Pad"}. Designated initializers must follow the order of declaration: name
  // before rumble, vendor before product.
  struct Options {
    const char* name = "Sapling Test Pad";
    Uint16 type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    Uint16 axes = SDL_CONTROLLER_AXIS_MAX;
    Uint16 buttons = SDL_CONTROLLER_BUTTON_MAX;
    bool rumble = false;
    Uint16 vendor = 0;
    Uint16 product = 0;
  };

  // Needs SDL's joystick subsystem to be up already. A constructor can't use gtest's ASSERT
  // macros, since they return a value, so a failure is added and the constructor stops. `joystick`
  // is then still null, which turns Detach into a no-op.
  explicit VirtualPad(Options options) {
    // Zeroed first, so each callback not set below stays null and SDL treats that ability as
    // absent.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = options.type;
    desc.naxes = options.axes;
    desc.nbuttons = options.buttons;
    desc.vendor_id = options.vendor;
    desc.product_id = options.product;
    desc.name = options.name;
    if (options.rumble) {
      // SDL keeps this pointer into the object for as long as the device is attached, so the
      // object must stay at one address. That is one reason why copying is deleted.
      desc.userdata = &rumbleLog;
      desc.Rumble = RecordRumble;
    }
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) {
      ADD_FAILURE() << "attach: " << SDL_GetError();
      return;
    }
    // The index is only a place in SDL's current device list and shifts as devices come and go.
    // The instance id stays with this attachment, so it is what the tests compare and what Detach
    // searches for.
    id = SDL_JoystickGetDeviceInstanceID(index);
    guid = SDL_JoystickGetDeviceGUID(index);
    joystick = SDL_JoystickOpen(index);
    if (joystick == nullptr) {
      ADD_FAILURE() << "open: " << SDL_GetError();
      return;
    }
    // Virtual axes start at 0, which for a trigger is the middle of its travel. Left there, each
    // trigger would read (0.5 - 0.2) / 0.8 = 0.375 on a pad nobody touches.
    if (options.type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
      // Triggers rest at the bottom of their travel.
      Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
      Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
  }
  VirtualPad() : VirtualPad(Options{}) {}
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;
  ~VirtualPad() { Detach(); }

  // May be called more than once: the first call nulls the handle, so the destructor does nothing
  // after a test has pulled the pad out itself. The subsystem must still be up when the first call
  // runs.
  void Detach() {
    if (joystick == nullptr) {
      return;
    }
    SDL_JoystickClose(std::exchange(joystick, nullptr));
    // Detaching takes an index, not an id, so the present index is looked up again here. Other
    // pads may have come or gone since the constructor saw its own.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) {
        EXPECT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
      }
    }
  }

  // Only sets the state that SDL will look at on its next joystick update. Two calls for one
  // button with no update between them leave just the last state, and the change in between makes
  // no event.
  void Button(int button, bool down) {
    ASSERT_EQ(SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0), 0) << SDL_GetError();
  }
  // Takes SDL's raw range, -32768 to 32767, and like Button shows up only after the next update.
  void Axis(int axis, Sint16 value) {
    ASSERT_EQ(SDL_JoystickSetVirtualAxis(joystick, axis, value), 0) << SDL_GetError();
  }
  // Turns what was set so far into events now, as a real device's driver
  // does between two pumps; the next pump drains them.
  static void Report() { SDL_JoystickUpdate(); }

  // Stays -1 if attaching fails, and is kept after Detach, so a test can still ask the tracker
  // about a pad that is gone.
  PadId id = -1;
  // Names the kind of device rather than this attachment. Mapping lines start with it, and SDL
  // looks mappings up by it.
  SDL_JoystickGUID guid{};
  RumbleLog rumbleLog;

 private:
  // Not null exactly while this object has its device attached and open; Detach relies on that.
  SDL_Joystick* joystick = nullptr;
};

// Gives each test a window's event pump and a tracker hooked into it. Members are destroyed in
// reverse order, so the tracker goes before the renderer that feeds it. Pads that are locals of a
// test body go earlier still, while the tracker keeps the subsystem up.
class SdlGamepadsTest : public testing::Test {
 protected:
  void SetUp() override {
    renderer =
        sdl::NewSdlRenderer2D({"sapling pads test " + std::to_string(::getpid()), 160, 120, false});
    ASSERT_NE(renderer, nullptr);
    pads = sdl::NewSdlGamepads(renderer);
    ASSERT_NE(pads, nullptr);
  }

  // The input half of a frame: the tracker advances, then the pump.
  void Frame() {
    // The tracker's update ends the edges of the frame before, and the pump then brings in the new
    // ones for the test to read. The other way round, an edge would be retired before anyone could
    // see it.
    ASSERT_TRUE(Ok(pads->Update()));
    ASSERT_TRUE(Ok(renderer->Update()));
  }
  // Drains events without touching the tracker, for tests that have already dropped `pads`, where
  // Frame would go through a null pointer.
  void Pump() { ASSERT_TRUE(Ok(renderer->Update())); }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;
  std::shared_ptr<sdl::SdlGamepads> pads;
};

// The three answers about one button, compared and printed together. {true, true, false} is the
// first frame of a hold, and {false, true, true} a press and release within a single frame.
struct Edges {
  bool down;
  bool pressed;
  bool released;
  bool operator==(const Edges&) const = default;
};

// gtest finds this by the type's namespace and uses it in failure messages; without it the struct
// would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const Edges& e) {
  return os << "{down " << e.down << ", just pressed " << e.pressed << ", just released "
            << e.released << "}";
}

// Takes AnyPad as well as a real id, so the same expectation can be held against one pad and
// against all of them together.
Edges Read(const sdl::SdlGamepads& pads, PadId pad, PadButton button) {
  return {pads.IsPadButtonDown(pad, button), pads.IsPadButtonJustPressed(pad, button),
          pads.IsPadButtonJustReleased(pad, button)};
}

// Written without the fixture, whose SetUp makes a tracker and so would start the subsystem before
// the first check.
TEST(SdlGamepadsSubsystemTest, StartsOnlyWhenPadsAreAskedFor) {
  auto renderer = sdl::NewSdlRenderer2D({"sapling pads subsystem", 160, 120, false});
  ASSERT_NE(renderer, nullptr);
  auto events = sdl::NewSdlEventInputHandler(renderer);
  ASSERT_TRUE(Ok(renderer->Update()));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0U) << "a window and its keyboard start no pads";

  auto pads = sdl::NewSdlGamepads(renderer);
  ASSERT_NE(pads, nullptr);
  EXPECT_NE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0U);
  // This is the last reference held here. If the renderer's hook owned the tracker too, the
  // subsystem would stay up and the next check would fail.
  pads.reset();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER), 0U)
      << "dropping the pads gives the subsystem back";
  ASSERT_TRUE(Ok(renderer->Update())) << "the pump outlives the pads it fed";
}

// Follows one pad through plugging in, staying and pulling out, with one Frame for each step. The
// just-connected and just-disconnected lists must each hold the id for a single frame.
TEST_F(SdlGamepadsTest, PadPluggedInAndPulledOutIsSeenWithItsIdAndName) {
  EXPECT_TRUE(pads->GetPads().empty());
  auto pad = std::make_unique<VirtualPad>();
  Frame();
  ASSERT_EQ(pads->GetPads().size(), 1U);
  const PadId id = pads->GetPads()[0];
  EXPECT_EQ(id, pad->id);
  EXPECT_TRUE(pads->IsPadConnected(id));
  EXPECT_EQ(pads->GetPadName(id), "Sapling Test Pad");
  ASSERT_EQ(pads->GetPadsJustConnected().size(), 1U);
  EXPECT_EQ(pads->GetPadsJustConnected()[0], id);

  Frame();
  EXPECT_TRUE(pads->GetPadsJustConnected().empty()) << "connected in one frame only";
  EXPECT_EQ(pads->GetPads().size(), 1U);

  pad->Detach();
  Frame();
  EXPECT_TRUE(pads->GetPads().empty());
  EXPECT_FALSE(pads->IsPadConnected(id));
  // Asking for the name of a pad that is gone gives an empty string rather than the last known
  // name.
  EXPECT_EQ(pads->GetPadName(id), "");
  ASSERT_EQ(pads->GetPadsJustDisconnected().size(), 1U);
  EXPECT_EQ(pads->GetPadsJustDisconnected()[0], id);

  // Back in: a new id, never the old one.
  VirtualPad again;
  Frame();
  ASSERT_EQ(pads->GetPads().size(), 1U);
  EXPECT_NE(pads->GetPads()[0], id);
  // The old pad's removal was reported in the frame before, so it must not show up again beside
  // the new arrival.
  EXPECT_TRUE(pads->GetPadsJustDisconnected().empty());
}

// A pad that is there first reaches the tracker twice: when the tracker looks over the attached
// devices at its start, and again through the added event still in the queue. It has to count
// once.
TEST(SdlGamepadsAtStartTest, PadConnectedBeforeThePadsAreMadeIsSeenOnce) {
  auto renderer = sdl::NewSdlRenderer2D({"sapling pads at start", 160, 120, false});
  ASSERT_NE(renderer, nullptr);
  // The subsystem must be up to attach; the tracker's own start counts on top.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  VirtualPad pad;
  auto pads = sdl::NewSdlGamepads(renderer);
  ASSERT_NE(pads, nullptr);
  ASSERT_EQ(pads->GetPads().size(), 1U) << "open at once, before any pump";
  ASSERT_TRUE(Ok(renderer->Update()));  // drains the added event of the same pad
  EXPECT_EQ(pads->GetPads().size(), 1U);
  EXPECT_EQ(pads->GetPadsJustConnected().size(), 1U);
  // Done by hand because the locals die in reverse order: `pads` goes first and takes the last
  // hold on the subsystem with it. The pad's destructor would then come too late to detach
  // anything.
  pad.Detach();
  ASSERT_TRUE(Ok(renderer->Update()));
  // Pairs with the SDL_InitSubSystem above. SDL counts these calls, so the tracker's own hold
  // still keeps the subsystem up until `pads` is destroyed.
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// The state at the end of the frame is the same as at its start, so a tracker that only compared
// the two would miss the press. The edges have to come from the events themselves.
TEST_F(SdlGamepadsTest, PressAndReleaseInsideOneFrameIsSeen) {
  VirtualPad pad;
  Frame();
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  // Turns the press into an event of its own. Without this the release below would overwrite it
  // before SDL looked, and neither edge would exist.
  VirtualPad::Report();
  pad.Button(SDL_CONTROLLER_BUTTON_A, false);
  VirtualPad::Report();
  Frame();
  EXPECT_EQ(Read(*pads, pad.id, PadButton::South), (Edges{false, true, true}));
  EXPECT_EQ(Read(*pads, AnyPad, PadButton::South), (Edges{false, true, true}));
  EXPECT_EQ(Read(*pads, pad.id, PadButton::East), (Edges{false, false, false})) << "other buttons";
  Frame();
  EXPECT_EQ(Read(*pads, pad.id, PadButton::South), (Edges{false, false, false}));
}

// The whole life of a hold: {true, true, false} when pressed, {true, false, false} while held with
// no further events, {false, false, true} when let go, then nothing.
TEST_F(SdlGamepadsTest, HeldButtonIsJustPressedForOneFrameAndDownUntilLetGo) {
  VirtualPad pad;
  Frame();
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  Frame();
  EXPECT_EQ(Read(*pads, pad.id, PadButton::DPadLeft), (Edges{true, true, false}));
  for (int i = 0; i < 3; ++i) {
    Frame();
    EXPECT_EQ(Read(*pads, pad.id, PadButton::DPadLeft), (Edges{true, false, false}))
        << "frame " << i;
  }
  pad.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  Frame();
  EXPECT_EQ(Read(*pads, pad.id, PadButton::DPadLeft), (Edges{false, false, true}));
  Frame();
  EXPECT_EQ(Read(*pads, pad.id, PadButton::DPadLeft), (Edges{false, false, false}));
}

// A raw value v becomes v / 32767, anything up to the dead zone d reads 0, and the rest is
// stretched over the full range as (|v| - d) / (1 - d) with its sign kept.
TEST_F(SdlGamepadsTest, SticksAndTriggersReadThroughTheDeadZone) {
  VirtualPad pad;
  Frame();
  // The expected values below are worked out for 0.2, so another default has to stop the test
  // here.
  ASSERT_DOUBLE_EQ(pads->GetDeadZone(), 0.2);
  struct Case {
    int axis;
    Sint16 raw;
    PadAxis read;
    double expected;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 0, PadAxis::LeftX, 0},
      {SDL_CONTROLLER_AXIS_LEFTX, 3277, PadAxis::LeftX, 0},     // 0.1: inside
      {SDL_CONTROLLER_AXIS_LEFTX, -6553, PadAxis::LeftX, 0},    // -0.2: the edge
      {SDL_CONTROLLER_AXIS_LEFTX, 19660, PadAxis::LeftX, 0.5},  // 0.6 -> (0.6-0.2)/0.8
      {SDL_CONTROLLER_AXIS_LEFTY, -19660, PadAxis::LeftY, -0.5},
      {SDL_CONTROLLER_AXIS_RIGHTX, 32767, PadAxis::RightX, 1},
      {SDL_CONTROLLER_AXIS_RIGHTY, -32768, PadAxis::RightY, -1},  // held to -1
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768, PadAxis::LeftTrigger, 0},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, PadAxis::RightTrigger, 1},
  };
  for (const Case& c : cases) {
    pad.Axis(c.axis, c.raw);
    Frame();
    // The tolerance covers raw values being whole numbers: 19660 / 32767 is slightly under 0.6.
    // AnyPad must agree, since this is the sole pad attached.
    EXPECT_NEAR(pads->GetPadAxis(pad.id, c.read), c.expected, 1e-3) << "raw " << c.raw;
    EXPECT_NEAR(pads->GetPadAxis(AnyPad, c.read), c.expected, 1e-3) << "raw " << c.raw;
  }
  // The trigger pulled halfway (SDL maps the full axis range onto it).
  pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
  Frame();
  // Raw 0 is the middle of the range, so the trigger is at 0.5 and reads 0.375 once the dead zone
  // is taken off.
  EXPECT_NEAR(pads->GetPadAxis(pad.id, PadAxis::RightTrigger), (0.5 - 0.2) / 0.8, 1e-3);

  pads->SetDeadZone(0);
  // The same raw value read 0 in the table above, inside the dead zone of 0.2.
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 3277);
  Frame();
  EXPECT_NEAR(pads->GetPadAxis(pad.id, PadAxis::LeftX), 0.1, 1e-3) << "no dead zone: the raw value";
  pads->SetDeadZone(5);
  EXPECT_LT(pads->GetDeadZone(), 1) << "a dead zone of 1 or more would divide by zero";
}

// No release event comes for a button held while its pad goes away, so the tracker has to make the
// release itself, for the pad's own id and for AnyPad.
TEST_F(SdlGamepadsTest, PadPulledOutWhileHeldLetsGoOfEverything) {
  VirtualPad pad;
  Frame();
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  pad.Button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  Frame();
  // A second frame uses up the just-pressed edge. What is read after the removal is then the
  // release alone.
  Frame();
  ASSERT_EQ(Read(*pads, pad.id, PadButton::South), (Edges{true, false, false}));
  const PadId id = pad.id;

  pad.Detach();
  Frame();
  for (const PadButton b : {PadButton::South, PadButton::RightShoulder}) {
    // For the frame of its removal the id of a pad that is gone still answers, so a game that
    // follows one pad gets to see the button let go.
    EXPECT_EQ(Read(*pads, id, b), (Edges{false, false, true}));
    EXPECT_EQ(Read(*pads, AnyPad, b), (Edges{false, false, true}));
  }
  EXPECT_EQ(pads->GetPadAxis(id, PadAxis::LeftX), 0);
  EXPECT_EQ(pads->GetPadAxis(AnyPad, PadAxis::LeftX), 0);
  Frame();
  EXPECT_EQ(Read(*pads, id, PadButton::South), (Edges{false, false, false}));
  EXPECT_EQ(Read(*pads, AnyPad, PadButton::South), (Edges{false, false, false}));
  EXPECT_FALSE(pads->Rumble(id, 1, 1, 10)) << "no rumble for a pad that is gone";
}

// Here the press and the removal arrive in one pump. The press has to survive the removal that
// follows it, which supplies the release.
TEST_F(SdlGamepadsTest, PadPulledOutRightAfterAPressShowsBothEdges) {
  VirtualPad pad;
  Frame();
  pad.Button(SDL_CONTROLLER_BUTTON_B, true);
  // The press must become an event while the device still exists; once detached, SDL has nothing
  // left to poll.
  VirtualPad::Report();
  const PadId id = pad.id;
  pad.Detach();
  Frame();
  EXPECT_EQ(Read(*pads, id, PadButton::East), (Edges{false, true, true}));
  EXPECT_EQ(Read(*pads, AnyPad, PadButton::East), (Edges{false, true, true}));
}

// Each pad keeps its own state, and AnyPad joins them: a button counts if either pad has it, an
// axis takes the value furthest from the centre.
TEST_F(SdlGamepadsTest, TwoPadsAreToldApart) {
  VirtualPad first({.name = "First Pad"});
  VirtualPad second({.name = "Second Pad"});
  Frame();
  ASSERT_EQ(pads->GetPads().size(), 2U);
  EXPECT_EQ(pads->GetPads()[0], first.id);
  EXPECT_EQ(pads->GetPads()[1], second.id);
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(pads->GetPadName(first.id), "First Pad");
  EXPECT_EQ(pads->GetPadName(second.id), "Second Pad");

  second.Button(SDL_CONTROLLER_BUTTON_Y, true);
  // 16384 / 32767 is about 0.5, which reads as 0.375 after the dead zone.
  first.Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
  second.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
  Frame();
  EXPECT_EQ(Read(*pads, first.id, PadButton::North), (Edges{false, false, false}));
  EXPECT_EQ(Read(*pads, second.id, PadButton::North), (Edges{true, true, false}));
  EXPECT_EQ(Read(*pads, AnyPad, PadButton::North), (Edges{true, true, false}));
  EXPECT_GT(pads->GetPadAxis(first.id, PadAxis::LeftX), 0);
  // Compared by size without the sign: -1 beats 0.375. Taking the plain maximum would give 0.375
  // here.
  EXPECT_DOUBLE_EQ(pads->GetPadAxis(AnyPad, PadAxis::LeftX), -1) << "the furthest pushed";

  second.Detach();
  Frame();
  EXPECT_EQ(pads->GetPads().size(), 1U);
  EXPECT_TRUE(pads->IsPadConnected(first.id));
  EXPECT_GT(pads->GetPadAxis(AnyPad, PadAxis::LeftX), 0) << "the pad left behind still counts";
}

// The return value says whether motors took the command. Strengths run from 0 to 1 and become
// SDL's 16-bit range.
TEST_F(SdlGamepadsTest, RumbleReachesMotorsAndIsANoOpWithout) {
  VirtualPad motors({.name = "Rumble Pad", .rumble = true});
  VirtualPad still({.name = "Still Pad"});
  // The tracker has to see the pads in a pump before it can send them anything.
  Frame();
  EXPECT_TRUE(pads->Rumble(motors.id, 0.5, 1.0, 100));
  EXPECT_EQ(motors.rumbleLog.calls, 1);
  // 0.5 * 65535 is 32767.5, rounded up to 32768.
  EXPECT_EQ(motors.rumbleLog.low, 32768);
  EXPECT_EQ(motors.rumbleLog.high, 65535);
  // A negative strength and a NaN both become 0. The command still reaches the motors, as a stop,
  // so the result is true.
  EXPECT_TRUE(pads->Rumble(motors.id, -3, std::nan(""), 0)) << "out of range reads as off";
  EXPECT_EQ(motors.rumbleLog.low, 0);
  EXPECT_EQ(motors.rumbleLog.high, 0);

  // Plants a known message, to show that asking a pad without motors to rumble leaves the caller's
  // last SDL error as it was.
  SDL_SetError("earlier");
  EXPECT_FALSE(pads->Rumble(still.id, 1, 1, 100));
  EXPECT_STREQ(SDL_GetError(), "earlier") << "a pad without motors is no error";
  // An id that belongs to no pad gives false, and so does AnyPad: rumble goes to one named pad.
  EXPECT_FALSE(pads->Rumble(12345, 1, 1, 100));
  EXPECT_FALSE(pads->Rumble(AnyPad, 1, 1, 100));
}

// The events pumped here have no tracker to go to. A hook left in the renderer would be run with
// its tracker already destroyed.
TEST_F(SdlGamepadsTest, DroppedPadsAreUnhookedFromThePump) {
  // Held here too, so the virtual pad outlives the tracker's own hold.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  VirtualPad pad;
  Frame();
  pads.reset();
  pad.Button(SDL_CONTROLLER_BUTTON_A, true);
  Pump();
  pad.Detach();
  Pump();
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  SUCCEED() << "the pump ran past pads that are gone";
}

TEST_F(SdlGamepadsTest, DroppedPadsGiveTheirHookBack) {
  // One tracker per scene, say: each dropped one takes its entry out of the
  // renderer's handlers, its memory with it. The fixture's pads keep the
  // subsystem up, so each new one is cheap.
  constexpr int kTrackers = 20000;
  // Taken after SetUp, so the window and the fixture's own tracker are part of the baseline.
  const std::size_t before = sapling::test::LiveHeapBytes();
  for (int i = 0; i < kTrackers; ++i) {
    auto scene = sdl::NewSdlGamepads(renderer);
    ASSERT_NE(scene, nullptr);
  }
  const std::size_t after = sapling::test::LiveHeapBytes();
  // Both are unsigned, so a heap that shrank would wrap round to a huge number if subtracted
  // directly.
  const std::size_t grown = after > before ? after - before : 0;
  // Each one left hooked pins its whole block (hundreds of bytes): megabytes.
  EXPECT_LT(grown, std::size_t{1} << 20) << "bytes still held after dropping the pads";
}

// A mapping file for a joystick SDL doesn't know as a pad.
class SdlPadMappingTest : public SdlGamepadsTest {
 protected:
  void SetUp() override {
    // The base comes first, since it makes the renderer and the tracker these tests load mappings
    // into.
    SdlGamepadsTest::SetUp();
    // The process id keeps test processes that run side by side out of each other's files.
    dir =
        std::filesystem::temp_directory_path() / ("sapling-mapping-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Binary mode and a std::string keep NULs and CRLF line ends as given. The stream is a
  // temporary, closed at the end of its statement, so the file is complete when the path is
  // returned. A name used before is overwritten.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Swaps the first two buttons on purpose: button 1 becomes South and button 0 East. A test can
  // then tell this mapping from one that simply follows the button order.
  static std::string MappingFor(const VirtualPad& pad) {
    char guid[64];
    SDL_JoystickGetGUIDString(pad.guid, guid, sizeof guid);
    return std::string(guid) + ",Odd Stick,a:b1,b:b0,leftx:a0,lefty:a1,platform:Linux,";
  }

  std::filesystem::path dir;
};

// A joystick SDL has no mapping for: only a mapping file makes it a pad.
const VirtualPad::Options kOddStick{.name = "Odd Stick",
                                    .type = SDL_JOYSTICK_TYPE_UNKNOWN,
                                    .axes = 2,
                                    .buttons = 4,
                                    .vendor = 0x1234,
                                    .product = 0x5678};

TEST_F(SdlPadMappingTest, MappingFromAFileMakesAJoystickAPad) {
  VirtualPad stick(kOddStick);
  Frame();
  ASSERT_TRUE(pads->GetPads().empty()) << "SDL has no mapping for it";

  const std::string path = Write("pads.txt", "# our pads\n" + MappingFor(stick) + "\n");
  ASSERT_TRUE(Ok(pads->AddMappingsFromFile(path)));
  // No frame has run since the file was loaded, so the tracker itself has to look again at the
  // sticks already attached.
  ASSERT_EQ(pads->GetPads().size(), 1U) << "opened at once";
  EXPECT_EQ(pads->GetPads()[0], stick.id);
  EXPECT_EQ(pads->GetPadsJustConnected().size(), 1U);

  stick.Button(1, true);  // the file maps button 1 to South
  stick.Axis(0, -32768);
  Frame();
  EXPECT_TRUE(pads->IsPadButtonJustPressed(stick.id, PadButton::South));
  EXPECT_FALSE(pads->IsPadButtonDown(stick.id, PadButton::East));
  EXPECT_DOUBLE_EQ(pads->GetPadAxis(stick.id, PadAxis::LeftX), -1);
  // The second load updates the mapping SDL already has. The stick that is open must not be opened
  // or counted again.
  ASSERT_TRUE(Ok(pads->AddMappingsFromFile(path))) << "loading the same file again is fine";
  EXPECT_EQ(pads->GetPads().size(), 1U);
}

// Each path is refused for a reason of its own, and the message has to name it on one line behind
// a fixed prefix, with the pad already connected left alone.
TEST_F(SdlPadMappingTest, BadMappingFilesAreRefusedInOneLine) {
  VirtualPad pad;
  Frame();
  ASSERT_EQ(pads->GetPads().size(), 1U);

  const std::string fifo = (dir / "fifo").string();
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. The
  // time limit in the loop is there for this case.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = (dir / "huge.txt").string();
  {
    std::ofstream(huge) << "x";
    // One byte over the 4 MiB allowed. Growing the file by its size alone avoids writing the data.
    std::filesystem::resize_file(huge, (4U << 20) + 1);
  }
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {(dir / "missing.txt").string(), "could not open"},
      {dir.string(), "a directory"},
      {fifo, "a named pipe"},  // never opened, so never blocks
      {huge, "more than"},
      {Write("empty.txt", " \n\n"), "is empty"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const core::Error err = pads->AddMappingsFromFile(c.path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
    ASSERT_TRUE(err) << c.path;
    // rfind with position 0 can match only at the very start, so this checks the prefix.
    EXPECT_EQ(err.Message().rfind("Failed to read game controller mappings: ", 0), 0U)
        << err.Message();
    EXPECT_NE(err.Message().find(c.says), std::string::npos) << err.Message();
    EXPECT_EQ(err.Message().find('\n'), std::string::npos) << err.Message();
  }
  // The direct call has a prefix of its own, as no file is involved.
  const core::Error bad = pads->AddMapping("not a mapping");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad.Message().rfind("Failed to add game controller mapping: ", 0), 0U) << bad.Message();
  EXPECT_EQ(pads->GetPads().size(), 1U) << "the pads stay as they were";
}

// Distinct mappings for this platform, as many as fit in `bytes`, or
// `count` of them.
std::string ManyMappings(std::size_t count, std::size_t bytes = SIZE_MAX) {
  // Each line's GUID is 32 hex digits, eight fixed ones and the counter in the other 24, so no two
  // lines share one and SDL can't merge them.
  std::string text;
  char line[160];
  for (std::size_t i = 0; i < count; ++i) {
    const int n = std::snprintf(line, sizeof line,
                                "03000000%024zx,Pad %zu,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"
                                "platform:%s,\n",
                                i, i, SDL_GetPlatform());
    // Stops before the line that would go over, so the text holds whole lines only and stays
    // within `bytes`.
    if (text.size() + static_cast<std::size_t>(n) > bytes) {
      break;
    }
    text.append(line, static_cast<std::size_t>(n));
  }
  return text;
}

// Ends the process if a test runs past its time, so a hang never waits on
// CTest's own limit.
class Watchdog {
 public:
  // SIGALRM ends the process by default. A process has one alarm, so a second Watchdog alive at
  // the same time would replace the first one's time.
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

TEST_F(SdlPadMappingTest, MappingFileOfTheLargestSizeIsRefusedAtOnce) {
  Watchdog watchdog(50);
  // SDL searches its whole list for each mapping added: the largest file
  // allowed, all mappings, would hold the calling thread for seconds.
  const std::string full = ManyMappings(SIZE_MAX, 4U << 20);
  // A line is shorter than the 160-byte buffer, so the text must end within 200 bytes of the
  // limit. This shows that the file is full yet not refused for its size.
  ASSERT_GT(full.size(), (4U << 20) - 200);
  // SDL starts with mappings of its own, so the checks compare against this count rather than
  // against zero.
  const int known = SDL_GameControllerNumMappings();
  const auto start = std::chrono::steady_clock::now();
  const core::Error err = pads->AddMappingsFromFile(Write("full.txt", full));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err) << "taken in "
                   << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(err.Message().rfind("Failed to read game controller mappings: ", 0), 0U)
      << err.Message();
  EXPECT_NE(err.Message().find("more than 10000 lines"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find('\n'), std::string::npos) << err.Message();
  EXPECT_LT(took, std::chrono::seconds(2)) << "refused before SDL sees any of it";
  EXPECT_EQ(SDL_GameControllerNumMappings(), known) << "nothing added";

  // As many as are allowed are all taken, in a time a game can bear at start.
  const std::string path = Write("bound.txt", "# many pads\n\n" + ManyMappings(10000));
  const auto boundStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(Ok(pads->AddMappingsFromFile(path)));
  EXPECT_LT(std::chrono::steady_clock::now() - boundStart, std::chrono::seconds(20));
  EXPECT_EQ(SDL_GameControllerNumMappings(), known + 10000);
  // SDL keeps one mapping for each GUID, so the second load replaces them and the count stays at
  // known + 10000.
  ASSERT_TRUE(Ok(pads->AddMappingsFromFile(path))) << "the same ones again, all updated";
  EXPECT_EQ(SDL_GameControllerNumMappings(), known + 10000);
}

// Each text is within the size and line limits, so it is its content that gets it refused. SDL's
// count of mappings must not move.
TEST_F(SdlPadMappingTest, FileThatHoldsNoMappingIsRefusedInOneLine) {
  VirtualPad pad;
  Frame();
  ASSERT_EQ(pads->GetPads().size(), 1U);
  using std::string_literals::operator""s;
  const std::string platform = SDL_GetPlatform();
  // Whatever system the test runs on, this names a different one, so a well-formed line for it
  // still gives nothing here.
  const std::string other = platform == "Linux" ? "Windows" : "Linux";
  const std::string good = "03000000000000000000000000abcdef,Good Pad,a:b0,b:b1,platform:";
  std::string noise(64 << 10, '\0');
  std::mt19937 random(1234);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same bytes each run
  for (char& c : noise) {
    c = static_cast<char>(random());
  }
  struct Case {
    const char* what;
    std::string text;
  };
  // Texts with NULs need their length stated. The `s` suffix on the last one keeps what follows
  // the NUL; as a plain C string it would end at "Good".
  const Case cases[] = {
      {"NULs", std::string(64 << 10, '\0')},
      {"random bytes", noise},
      {"one long line of x", std::string(1 << 20, 'x')},
      {"short lines of x",
       [] {
         std::string lines;
         for (int i = 0; i < 5000; ++i) {
           // 5000 lines, half the line limit, so the refusal can't come from their number.
           lines += "xxxxxxxx\n";
         }
         return lines;
       }()},
      {"comments only", "# pads\n# more pads\n"},
      {"another platform's", good + other + ",\n"},
      {"no platform", "03000000000000000000000000abcdef,Good Pad,a:b0,b:b1,\n"},
      {"a platform and nothing else", "platform:" + platform + ",\n"},
      {"cut by a NUL",
       "03000000000000000000000000abcdef,Good\0Pad,a:b0,b:b1,"s + "platform:" + platform + ",\n"},
  };
  const int known = SDL_GameControllerNumMappings();
  for (const Case& c : cases) {
    const core::Error err = pads->AddMappingsFromFile(Write("bad.txt", c.text));
    ASSERT_TRUE(err) << c.what;
    const std::string& m = err.Message();
    EXPECT_EQ(m.rfind("Failed to read game controller mappings: ", 0), 0U) << c.what << ": " << m;
    EXPECT_NE(m.find("no mapping"), std::string::npos) << c.what << ": " << m;
    // Rules out control characters, line breaks and NULs among them. The cast stops bytes above
    // 127 from comparing as negative where char is signed.
    EXPECT_TRUE(std::all_of(m.begin(), m.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) >= ' '; }))
        << c.what << ": one line of text, no bytes of the file's: " << m;
    // Even the line of 1 MiB must not be quoted in the message at length.
    EXPECT_LT(m.size(), 400U) << c.what << ": " << m;
    EXPECT_EQ(SDL_GameControllerNumMappings(), known) << c.what;
  }
  EXPECT_EQ(pads->GetPads().size(), 1U) << "the pads stay as they were";
}

// One usable line is enough for the load to succeed; the lines around it are passed over rather
// than failing the file.
TEST_F(SdlPadMappingTest, FileWithSomeBadLinesGivesItsGoodOnes) {
  VirtualPad stick(kOddStick);
  Frame();
  ASSERT_TRUE(pads->GetPads().empty());
  // Written on another system: CRLF line ends, a stray NUL line, junk.
  std::string text = "# pads\r\n";
  text += std::string(10, '\0') + "\r\n";
  text += "xxxxxxxx\r\n";
  text += MappingFor(stick) + "\r\n";
  ASSERT_TRUE(Ok(pads->AddMappingsFromFile(Write("mixed.txt", text))));
  ASSERT_EQ(pads->GetPads().size(), 1U);
  // SDL hands back a string it allocated, which the caller has to release with SDL_free.
  char* mapping = SDL_GameControllerMappingForGUID(stick.guid);
  ASSERT_NE(mapping, nullptr);
  // The mapping line ended in CRLF, and a carriage return left on it would have become part of the
  // stored mapping.
  EXPECT_EQ(std::string(mapping).find('\r'), std::string::npos) << mapping;
  SDL_free(mapping);
  stick.Button(1, true);
  Frame();
  EXPECT_TRUE(pads->IsPadButtonJustPressed(stick.id, PadButton::South));
}

}  // namespace
