// The action map over small stand-ins for its three inputs: a table of
// bindings and input states, edges across frames, rebinding and the
// bindings file. The real trackers under it are in action_map_sdl_test.cpp.

#include "sapling/actions/action_map.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/input/gamepads.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/input/mouse.hpp"

namespace {

namespace actions = sapling::actions;
namespace core = sapling::core;
namespace input = sapling::input;
using actions::Binding;
using input::PadAxis;
using input::PadButton;

constexpr input::Key kSpace = 44;
constexpr input::Key kEnter = 40;
constexpr input::Key kW = 26;
constexpr input::Key kA = 4;
constexpr input::Key kS = 22;
constexpr input::Key kD = 7;

// Turns an error into a failure that prints its message. An Error is true when something went
// wrong, so a bare ASSERT_TRUE on one would expect the failure.
testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// A button's state as the trackers report it between two Updates.
struct State {
  bool down = false;
  bool pressed = false;
  bool released = false;
};
constexpr State kUp{};
constexpr State kHeld{true, false, false};
constexpr State kPressed{true, true, false};
constexpr State kReleased{false, false, true};
constexpr State kTapped{false, true, true};    // down and up inside one frame
constexpr State kRepressed{true, true, true};  // up and down again inside one frame

// A keyboard whose states the tests write straight through at(). The edges stay set until Update,
// as they would for the length of a frame.
class FakeKeys final : public input::InputHandler {
 public:
  bool IsKeyDown(input::Key key) override { return at(key).down; }
  bool IsKeyJustPressed(input::Key key) override { return at(key).pressed; }
  bool IsKeyJustReleased(input::Key key) override { return at(key).released; }
  core::Error Update() override {
    ++updates;
    for (State& s : keys) {
      // Keeps whether the key is down and drops its edges: kPressed becomes kHeld, while kTapped
      // and kReleased become kUp.
      s = {s.down, false, false};
    }
    return core::NoError();
  }
  // Keys 0 to 511 exist; a larger one throws, so the map has to turn such keys away before it asks
  // for them.
  State& at(input::Key key) { return keys.at(key); }
  std::array<State, 512> keys{};
  int updates = 0;
};

// Has no Update, so a button's edges stay set until a test overwrites them.
class FakeMouse final : public input::Mouse {
 public:
  bool IsMouseButtonDown(input::MouseButton b) const noexcept override {
    return buttons.at(b).down;
  }
  bool IsMouseButtonJustPressed(input::MouseButton b) const noexcept override {
    return buttons.at(b).pressed;
  }
  bool IsMouseButtonJustReleased(input::MouseButton b) const noexcept override {
    return buttons.at(b).released;
  }
  // Buttons 0 to 7. The readers above are noexcept, so asking for a higher one would end the
  // process instead of failing a test.
  std::array<State, 8> buttons{};
};

// One pad (id 7), read through AnyPad or its id.
class FakePads final : public input::Gamepads {
 public:
  static constexpr input::PadId kId = 7;
  // The span points into ids, so it stays good as long as the fake does.
  std::span<const input::PadId> GetPads() const noexcept override { return ids; }
  std::span<const input::PadId> GetPadsJustConnected() const noexcept override { return {}; }
  std::span<const input::PadId> GetPadsJustDisconnected() const noexcept override { return {}; }
  bool IsPadConnected(input::PadId pad) const noexcept override { return pad == kId; }
  std::string_view GetPadName(input::PadId) const noexcept override { return "fake"; }
  bool IsPadButtonDown(input::PadId pad, PadButton b) const noexcept override {
    return button(pad, b).down;
  }
  bool IsPadButtonJustPressed(input::PadId pad, PadButton b) const noexcept override {
    return button(pad, b).pressed;
  }
  bool IsPadButtonJustReleased(input::PadId pad, PadButton b) const noexcept override {
    return button(pad, b).released;
  }
  double GetPadAxis(input::PadId pad, PadAxis axis) const noexcept override {
    // Gives the value as stored, with no dead zone taken off, so the tests can expect the exact
    // numbers they set.
    return mine(pad) ? axes.at(static_cast<std::size_t>(axis)) : 0.0;
  }
  double GetDeadZone() const noexcept override { return 0; }
  void SetDeadZone(double) noexcept override {}
  bool Rumble(input::PadId, double, double, std::uint32_t) noexcept override { return false; }
  // Clears the button edges as FakeKeys does but leaves the axes alone, since those have a
  // position and no edges.
  core::Error Update() override {
    ++updates;
    for (State& s : buttons) {
      s = {s.down, false, false};
    }
    return core::NoError();
  }

  static bool mine(input::PadId pad) { return pad == kId || pad == input::AnyPad; }
  // Another pad's id reads as a button that is up, not as an error.
  State button(input::PadId pad, PadButton b) const {
    return mine(pad) ? buttons.at(static_cast<std::size_t>(b)) : kUp;
  }
  std::array<State, input::PadButtonCount> buttons{};
  std::array<double, input::PadAxisCount> axes{};
  std::array<input::PadId, 1> ids{kId};
  int updates = 0;
};

// The four answers the map gives for one action, gathered so that a table row can state them
// together.
struct Read {
  bool down;
  bool pressed;
  bool released;
  double strength;
  // The flags must match exactly; the strength may be off by less than 1e-9, which leaves room for
  // rounding.
  bool operator==(const Read& o) const {
    return down == o.down && pressed == o.pressed && released == o.released &&
           std::abs(strength - o.strength) < 1e-9;
  }
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{down " << r.down << ", just pressed " << r.pressed << ", just released "
            << r.released << ", strength " << r.strength << "}";
}

class ActionMapTest : public testing::Test {
 protected:
  ActionMapTest()
      : keys(std::make_shared<FakeKeys>()),
        mouse(std::make_shared<FakeMouse>()),
        pads(std::make_shared<FakePads>()),
        map({keys, mouse, pads}) {}

  // Reads the fixture's own map. It changes nothing, so a test can call it several times within
  // one frame and get the edges each time.
  Read ReadAction(actions::ActionId id) const {
    return {map.IsDown(id), map.IsJustPressed(id), map.IsJustReleased(id), map.GetStrength(id)};
  }

  std::shared_ptr<FakeKeys> keys;
  std::shared_ptr<FakeMouse> mouse;
  std::shared_ptr<FakePads> pads;
  // Members are built in the order they are declared, so the map has to come after the three
  // inputs it is given.
  actions::ActionMap map;
};

// Each row sets the four inputs and reads one action, with no Update in between. What matters is
// whether the action as a whole went up or down: with space held, a press of enter gives no new
// edge, because the action was down before.
TEST_F(ActionMapTest, BindingsAndInputsTable) {
  const Binding space = actions::KeyBinding(kSpace);
  const Binding enter = actions::KeyBinding(kEnter);
  const Binding south = actions::PadButtonBinding(PadButton::South);
  const Binding click = actions::MouseBinding(1);
  struct Case {
    const char* what;
    std::vector<Binding> bindings;
    State spaceKey, enterKey, southButton, leftClick;
    Read expected;
  };
  const Case cases[] = {
      {"nothing held", {space, south, click}, kUp, kUp, kUp, kUp, {false, false, false, 0}},
      {"key going down", {space}, kPressed, kUp, kUp, kUp, {true, true, false, 1}},
      {"key held", {space}, kHeld, kUp, kUp, kUp, {true, false, false, 1}},
      {"key going up", {space}, kReleased, kUp, kUp, kUp, {false, false, true, 0}},
      {"tap inside a frame", {space}, kTapped, kUp, kUp, kUp, {false, true, true, 0}},
      {"up and down again inside a frame",
       {space},
       kRepressed,
       kUp,
       kUp,
       kUp,
       {true, true, true, 1}},
      {"pad button", {space, south}, kUp, kUp, kPressed, kUp, {true, true, false, 1}},
      {"mouse button", {space, click}, kUp, kUp, kUp, kTapped, {false, true, true, 0}},
      {"unbound input does nothing",
       {space},
       kUp,
       kPressed,
       kPressed,
       kPressed,
       {false, false, false, 0}},
      {"second key while the first is held",
       {space, enter},
       kHeld,
       kPressed,
       kUp,
       kUp,
       {true, false, false, 1}},
      {"first key let go while the second is held",
       {space, enter},
       kReleased,
       kHeld,
       kUp,
       kUp,
       {true, false, false, 1}},
      {"both going down together",
       {space, enter},
       kPressed,
       kPressed,
       kUp,
       kUp,
       {true, true, false, 1}},
      // Which came first is unknown: the tap is kept, so no press is lost.
      {"one let go, the other tapped",
       {space, south},
       kReleased,
       kUp,
       kTapped,
       kUp,
       {false, true, true, 0}},
      {"key and pad button both let go",
       {space, south},
       kReleased,
       kUp,
       kReleased,
       kUp,
       {false, false, true, 0}},
      {"held key, pad button tapped",
       {space, south},
       kHeld,
       kUp,
       kTapped,
       kUp,
       {true, false, false, 1}},
      {"no bindings", {}, kPressed, kPressed, kPressed, kPressed, {false, false, false, 0}},
  };
  for (const Case& c : cases) {
    // A new map for each row keeps bindings and remembered state from one row out of the next. The
    // inputs are shared, which works because every row writes all four of them.
    actions::ActionMap fresh({keys, mouse, pads});
    const actions::ActionId id = fresh.AddAction("jump", c.bindings);
    keys->at(kSpace) = c.spaceKey;
    keys->at(kEnter) = c.enterKey;
    pads->buttons[static_cast<std::size_t>(PadButton::South)] = c.southButton;
    mouse->buttons[1] = c.leftClick;
    // Spelled out because ReadAction would ask the fixture's map and not this one.
    const Read got{fresh.IsDown(id), fresh.IsJustPressed(id), fresh.IsJustReleased(id),
                   fresh.GetStrength(id)};
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(fresh.IsDown("jump"), c.expected.down) << c.what << " (by name)";
  }
}

// Gamepads reports no edges for an axis, so the map has to find them by comparing the position
// with that of the last Update. The test moves the axis between Updates to cross the press point
// both ways.
TEST_F(ActionMapTest, AxisBindingsPassThePressPointAndGiveStrength) {
  const actions::ActionId right =
      map.AddAction("right", {actions::PadAxisBinding(PadAxis::LeftX, 1)});
  const actions::ActionId left =
      map.AddAction("left", {actions::PadAxisBinding(PadAxis::LeftX, -1)});
  const actions::ActionId fire = map.AddAction(
      "fire", {actions::PadAxisBinding(PadAxis::RightTrigger, 1), actions::KeyBinding(kSpace)});
  auto& x = pads->axes[static_cast<std::size_t>(PadAxis::LeftX)];
  auto& trigger = pads->axes[static_cast<std::size_t>(PadAxis::RightTrigger)];

  // Makes the centred stick the position that the first push is compared with.
  ASSERT_TRUE(Ok(map.Update()));
  x = 0.3;
  // The strength follows the stick even below the press point, while the action stays up. With the
  // default point 0.3 and 0.4 are short of it and 0.7 is past it.
  EXPECT_EQ(ReadAction(right), (Read{false, false, false, 0.3})) << "short of the press point";
  EXPECT_EQ(ReadAction(left), (Read{false, false, false, 0}));
  x = 0.7;
  EXPECT_EQ(ReadAction(right), (Read{true, true, false, 0.7}));
  // From here on 0.7 is the earlier position, so the same value is a hold and no longer a press.
  ASSERT_TRUE(Ok(map.Update()));
  EXPECT_EQ(ReadAction(right), (Read{true, false, false, 0.7})) << "held past it";
  x = -0.9;
  // One swing from 0.7 to -0.9 lets go of right and presses left. An axis pushed against a
  // binding's direction counts as 0 for it, never as a negative strength.
  EXPECT_EQ(ReadAction(right), (Read{false, false, true, 0}));
  EXPECT_EQ(ReadAction(left), (Read{true, true, false, 0.9}));
  ASSERT_TRUE(Ok(map.Update()));
  EXPECT_EQ(ReadAction(right), (Read{false, false, false, 0}));

  map.SetPressPoint(right, 0.2);
  // The same 0.3 that was too little above is now past right's point of 0.2.
  x = 0.3;
  EXPECT_TRUE(map.IsDown(right)) << "its own press point";
  EXPECT_FALSE(map.IsDown(left));

  trigger = 0.4;
  EXPECT_EQ(ReadAction(fire), (Read{false, false, false, 0.4}));
  keys->at(kSpace) = kPressed;
  // The key gives 1 and the trigger 0.4; the larger one is the action's strength, they aren't
  // added.
  EXPECT_EQ(ReadAction(fire), (Read{true, true, false, 1})) << "the strongest binding";
  // Turns the space key from pressed to held, so the action counts as down already when the
  // trigger crosses its point.
  ASSERT_TRUE(Ok(map.Update()));
  trigger = 0.8;  // crossing while the key holds the action
  EXPECT_EQ(ReadAction(fire), (Read{true, false, false, 1}));
}

// X is right less left and Y is down less up, so Y grows downwards, as the left stick's does here.
// A vector longer than 1 is brought back to length 1, and a shorter one is left as it is.
TEST_F(ActionMapTest, VectorFromFourActionsOrAStick) {
  const auto left =
      map.AddAction("left", {actions::KeyBinding(kA), actions::PadAxisBinding(PadAxis::LeftX, -1)});
  const auto right =
      map.AddAction("right", {actions::KeyBinding(kD), actions::PadAxisBinding(PadAxis::LeftX, 1)});
  const auto up =
      map.AddAction("up", {actions::KeyBinding(kW), actions::PadAxisBinding(PadAxis::LeftY, -1)});
  const auto down =
      map.AddAction("down", {actions::KeyBinding(kS), actions::PadAxisBinding(PadAxis::LeftY, 1)});
  const auto vec = [&] { return map.GetVector(left, right, up, down); };

  EXPECT_EQ(vec().X, 0);
  EXPECT_EQ(vec().Y, 0);
  keys->at(kD) = kHeld;
  EXPECT_DOUBLE_EQ(vec().X, 1);
  keys->at(kS) = kHeld;
  // The keys alone give (1, 1), whose length is the square root of 2. Divided by that, each part
  // is about 0.707.
  EXPECT_NEAR(vec().X, std::sqrt(0.5), 1e-12) << "a diagonal is no faster";
  EXPECT_NEAR(vec().Y, std::sqrt(0.5), 1e-12);
  // Left and right now both have strength 1, so X is 0 although both keys are down.
  keys->at(kA) = kHeld;
  EXPECT_DOUBLE_EQ(vec().X, 0) << "left and right cancel";
  // All the keys have to be up, or their full strength would hide the stick's smaller values.
  keys->at(kA) = keys->at(kD) = keys->at(kS) = kUp;

  pads->axes[static_cast<std::size_t>(PadAxis::LeftX)] = -0.3;
  pads->axes[static_cast<std::size_t>(PadAxis::LeftY)] = 0.4;
  // The length of (-0.3, 0.4) is 0.5, below 1, so nothing is scaled.
  EXPECT_DOUBLE_EQ(vec().X, -0.3) << "a stick keeps its analog value";
  EXPECT_DOUBLE_EQ(vec().Y, 0.4);
  // An id that names no action has strength 0, so a game may leave out a direction it doesn't use.
  EXPECT_EQ(
      map.GetVector(actions::NoAction, actions::NoAction, actions::NoAction, actions::NoAction).X,
      0);
}

TEST_F(ActionMapTest, UpdateAdvancesTheTrackersItReads) {
  ASSERT_TRUE(Ok(map.Update()));
  // Exactly once: a second Update in the same frame would clear edges before the game had read
  // them.
  EXPECT_EQ(keys->updates, 1);
  EXPECT_EQ(pads->updates, 1);
  keys->at(kSpace) = kPressed;
  // The map is itself an input handler and passes key questions on, which is what lets it stand as
  // the frame loop's input.
  EXPECT_TRUE(map.IsKeyJustPressed(kSpace)) << "the keyboard through the map";
  EXPECT_TRUE(map.IsKeyDown(kSpace));

  // All three inputs are missing here. Actions can still be added and asked about, and Update
  // still succeeds.
  actions::ActionMap empty({});
  const auto id = empty.AddAction(
      "jump", {actions::KeyBinding(kSpace), actions::PadButtonBinding(PadButton::South)});
  EXPECT_FALSE(empty.IsDown(id)) << "no inputs: nothing is down";
  EXPECT_FALSE(empty.IsKeyDown(kSpace));
  EXPECT_TRUE(Ok(empty.Update()));
}

TEST_F(ActionMapTest, ActionsAndBindingsAreChecked) {
  // AddAction drops a bad binding and keeps the good ones, unlike SetBindings below, which refuses
  // the whole list.
  const auto jump = map.AddAction("jump", {actions::KeyBinding(kSpace), actions::KeyBinding(9999)});
  EXPECT_EQ(map.GetBindings(jump).size(), 1U) << "a key past the scancodes is dropped";
  // The empty list passed here doesn't replace the bindings jump already has.
  EXPECT_EQ(map.AddAction("jump", {}), jump) << "same name, same action";
  EXPECT_EQ(map.GetBindings(jump).size(), 1U);
  EXPECT_EQ(map.AddAction(""), actions::NoAction);
  EXPECT_EQ(map.Find("nope"), actions::NoAction);
  EXPECT_FALSE(map.IsDown(actions::NoAction));
  EXPECT_FALSE(map.IsJustPressed(12345));
  EXPECT_TRUE(map.GetBindings(12345).empty());

  EXPECT_FALSE(map.AddBinding(jump, actions::MouseBinding(0)));
  // An axis binding has to say which way it is pushed; a direction of 0 is refused.
  EXPECT_FALSE(map.AddBinding(jump, Binding{actions::BindingKind::PadAxis, 0, 0, input::AnyPad}));
  // Count is one past the last button, the first value that has to be refused.
  EXPECT_FALSE(map.AddBinding(jump, actions::PadButtonBinding(PadButton::Count)));
  // True although nothing is added: the action has the binding asked for, which is what the caller
  // wanted.
  EXPECT_TRUE(map.AddBinding(jump, actions::KeyBinding(kSpace)));
  EXPECT_EQ(map.GetBindings(jump).size(), 1U) << "no binding twice";
  EXPECT_FALSE(map.SetBindings(jump, {actions::KeyBinding(kEnter), actions::KeyBinding(600)}));
  EXPECT_EQ(map.GetBindings(jump)[0], actions::KeyBinding(kSpace)) << "refused whole";

  ASSERT_TRUE(map.SetBindings(jump, {actions::KeyBinding(kEnter)}));
  // Goes back to what AddAction was given, less the key it dropped, so space alone returns.
  map.ResetBindings(jump);
  ASSERT_EQ(map.GetBindings(jump).size(), 1U);
  EXPECT_EQ(map.GetBindings(jump)[0], actions::KeyBinding(kSpace));
}

// A rebind skips the Update that ends the frame it started in and takes an input in a later one.
// FakeKeys clears its edges in Update, so the map must look for the press before it advances the
// trackers.
TEST_F(ActionMapTest, RebindTakesTheNextInputAfterTheFrameItStarted) {
  const auto jump = map.AddAction(
      "jump", {actions::KeyBinding(kSpace), actions::PadButtonBinding(PadButton::South)});
  keys->at(kEnter) = kPressed;  // "press Enter to rebind"
  map.StartRebind(jump, 0);
  ASSERT_TRUE(Ok(map.Update()));
  EXPECT_TRUE(map.IsRebinding()) << "the Enter that started it is not taken";
  ASSERT_TRUE(Ok(map.Update()));
  // Enter is still down here, but only held. A rebind waits for a new press.
  EXPECT_TRUE(map.IsRebinding()) << "nothing pressed, nothing taken";

  // A tap is enough, even though the key is up again by the time the map looks.
  keys->at(kW) = kTapped;
  ASSERT_TRUE(Ok(map.Update()));
  EXPECT_FALSE(map.IsRebinding());
  const std::vector<Binding> got(map.GetBindings(jump).begin(), map.GetBindings(jump).end());
  EXPECT_EQ(got, (std::vector<Binding>{actions::KeyBinding(kW),
                                       actions::PadButtonBinding(PadButton::South)}));

  // The slot says where the new binding goes: one in use is replaced, and one past the end, such
  // as 99, adds to the list.
  struct Case {
    const char* what;
    std::size_t slot;
    std::function<void()> press;
    std::vector<Binding> expected;
  };
  const std::vector<Case> cases = {
      {"a pad button, added",
       99,
       [&] { pads->buttons[static_cast<std::size_t>(PadButton::North)] = kPressed; },
       {actions::KeyBinding(kW), actions::PadButtonBinding(PadButton::South),
        actions::PadButtonBinding(PadButton::North)}},
      {"a stick pushed left, in slot 1",
       1,
       [&] { pads->axes[static_cast<std::size_t>(PadAxis::LeftX)] = -0.8; },
       {actions::KeyBinding(kW), actions::PadAxisBinding(PadAxis::LeftX, -1)}},
      {"a mouse button",
       0,
       [&] { mouse->buttons[3] = kPressed; },
       {actions::MouseBinding(3), actions::PadButtonBinding(PadButton::South)}},
      {"what is bound already moves, not doubled",
       0,
       [&] { pads->buttons[static_cast<std::size_t>(PadButton::South)] = kPressed; },
       {actions::PadButtonBinding(PadButton::South)}},
  };
  for (const Case& c : cases) {
    // Every case starts from the same two bindings, whatever the one before it left.
    ASSERT_TRUE(map.SetBindings(
        jump, {actions::KeyBinding(kW), actions::PadButtonBinding(PadButton::South)}));
    // Neither the axes nor the mouse is cleared by an Update, so a stick or button left over from
    // the last case would be taken in place of this one's.
    pads->axes = {};
    mouse->buttons = {};
    map.StartRebind(jump, c.slot);
    // Ends the starting frame before the press, or the press would fall in the frame that is
    // skipped.
    ASSERT_TRUE(Ok(map.Update()));
    c.press();
    ASSERT_TRUE(Ok(map.Update()));
    EXPECT_FALSE(map.IsRebinding()) << c.what;
    const std::vector<Binding> now(map.GetBindings(jump).begin(), map.GetBindings(jump).end());
    // In the last case South is bound in slot 1 and goes into slot 0 over W. Its old entry is
    // removed, so one binding is left and not two.
    EXPECT_EQ(now, c.expected) << c.what;
  }

  map.StartRebind(jump);
  map.CancelRebind();
  keys->at(kD) = kPressed;
  ASSERT_TRUE(Ok(map.Update()));
  ASSERT_TRUE(Ok(map.Update()));
  EXPECT_EQ(std::count(map.GetBindings(jump).begin(), map.GetBindings(jump).end(),
                       actions::KeyBinding(kD)),
            0);
}

}  // namespace
