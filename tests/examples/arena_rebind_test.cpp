// The arena's rebinding screen over a real action map, fed by a keyboard
// that reports the keys a test presses (the framework's input contract, so
// the map's own capture runs as in the game).

#include "rebind.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls.hpp"

namespace {

namespace actions = sapling::actions;
namespace sdl = sapling::sdl;

class PressedKeys final : public sapling::input::InputHandler {
 public:
  bool IsKeyDown(sapling::input::Key key) override { return key == pressed; }
  bool IsKeyJustPressed(sapling::input::Key key) override { return key == pressed; }
  bool IsKeyJustReleased(sapling::input::Key) override { return false; }
  sapling::core::Error Update() override {
    pressed = kNone;  // a tap lasts one frame
    return sapling::core::NoError();
  }
  static constexpr sapling::input::Key kNone = 0xFFFF;
  sapling::input::Key pressed = kNone;
};

class RebindMenuTest : public ::testing::Test {
 protected:
  // One frame as the game runs it: the screen first, then the map's Update.
  arena::MenuResult Frame(const arena::MenuInput& in = {}) {
    const arena::MenuResult result = menu.Step(in);
    EXPECT_FALSE(controls.Map->Update());
    return result;
  }
  std::string Bound(std::size_t row) {
    std::string name;
    std::string bound;
    menu.Line(row, name, bound);
    return bound;
  }

  std::shared_ptr<PressedKeys> keys = std::make_shared<PressedKeys>();
  arena::Controls controls = arena::MakeControls({keys, nullptr, nullptr});
  arena::RebindMenu menu{controls.Map, controls.Rebindable()};
};

TEST_F(RebindMenuTest, ClosedItDoesNothing) {
  EXPECT_EQ(Frame({.Choose = true}), arena::MenuResult::None);
  EXPECT_FALSE(controls.Map->IsRebinding());
}

TEST_F(RebindMenuTest, UpAndDownWrapRoundAndAClickPicksItsRow) {
  menu.Open();
  const std::size_t rows = menu.GetRowCount();
  Frame({.Up = true});
  EXPECT_EQ(menu.GetSelected(), rows - 1);
  Frame({.Down = true});
  EXPECT_EQ(menu.GetSelected(), 0U);
  Frame({.Clicked = static_cast<int>(rows)});  // below the last row: nothing
  EXPECT_EQ(menu.GetSelected(), 0U);
  EXPECT_FALSE(menu.IsWaiting());
  Frame({.Clicked = 4});
  EXPECT_EQ(menu.GetSelected(), 4U);
  EXPECT_TRUE(menu.IsWaiting());
  EXPECT_EQ(controls.Map->GetRebindAction(), controls.Shoot);
}

TEST_F(RebindMenuTest, TheNextKeyReplacesTheFirstBindingAndIsReportedOnce) {
  menu.Open();
  EXPECT_EQ(Bound(0), "W");
  Frame({.Choose = true});
  EXPECT_EQ(Bound(0), "press a key or button");
  keys->pressed = sdl::SCANCODE_I;
  // Keys pressed while it waits are the binding, not moves.
  EXPECT_EQ(Frame({.Down = true}), arena::MenuResult::None);
  EXPECT_EQ(menu.GetSelected(), 0U);
  EXPECT_EQ(Frame(), arena::MenuResult::Bound);
  EXPECT_EQ(Frame(), arena::MenuResult::None);
  EXPECT_EQ(Bound(0), "I");
  const auto up = controls.Map->GetBindings(controls.Up);
  ASSERT_FALSE(up.empty());
  EXPECT_EQ(up[0], actions::KeyBinding(sdl::SCANCODE_I));
  EXPECT_EQ(up.size(), 4U) << "the arrow, the stick and the d-pad stay";
}

TEST_F(RebindMenuTest, EscapeCancelsAWaitBeforeTheMapTakesItThenLeaves) {
  menu.Open();
  Frame({.Choose = true});
  keys->pressed = sdl::SCANCODE_ESCAPE;
  EXPECT_EQ(Frame({.Leave = true}), arena::MenuResult::None);
  EXPECT_FALSE(controls.Map->IsRebinding());
  EXPECT_TRUE(menu.IsOpen());
  EXPECT_EQ(Bound(0), "W") << "Escape was not bound";
  EXPECT_EQ(Frame({.Leave = true}), arena::MenuResult::Closed);
  EXPECT_FALSE(menu.IsOpen());
}

TEST(ArenaBindingName, ReadsAsAPlayerWouldSayIt) {
  EXPECT_EQ(arena::BindingName(actions::KeyBinding(sdl::SCANCODE_LEFT)), "Left");
  EXPECT_EQ(arena::BindingName(actions::MouseBinding(1)), "Mouse 1");
  EXPECT_EQ(arena::BindingName(actions::KeyBinding(511)), "Key 511");
}

}  // namespace
