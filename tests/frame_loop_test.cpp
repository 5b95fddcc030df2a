// The library's frame: the five steps in their order, and which step a
// failure is reported against, over recording doubles.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "support/recording_renderer.hpp"
#include "support/scene_hooked_doubles.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
using sapling::FrameResult;
using sapling::FrameStep;
using testing_support::FakeTexture;
using testing_support::HookedInput;
using testing_support::HookedRenderer;

// A root with a sprite and callbacks that log, over hooked doubles that log
// every renderer and input call.
struct Rig {
  Rig() {
    // Both doubles and the node callbacks append to one log, so it shows the order of calls across
    // them. The lambdas hold this, so a Rig must stay where it was built.
    const auto note = [this](std::string_view call) { log.emplace_back(call); };
    renderer.onCall = note;
    input.onCall = note;
    sprite->OnUpdate([this] {
      log.emplace_back("sprite update");
      return core::NoError();
    });
    root->AddChild(sprite);
    root->OnUpdate([this] {
      log.emplace_back("root update");
      return core::NoError();
    });
    root->OnDraw2D([this](sapling::rendering::Renderer2D&) {
      log.emplace_back("root draw");
      return core::NoError();
    });
  }
  FrameResult Frame() { return sapling::RunFrame(*root, renderer, input); }

  std::vector<std::string> log;
  std::shared_ptr<node::Node> root = node::NewNode();
  std::shared_ptr<node::Sprite2D> sprite = node::NewSprite2D(std::make_shared<FakeTexture>(8, 8));
  HookedRenderer renderer;
  HookedInput input;
};

// One entry per call, so comparing against it catches a missing, repeated or misplaced call. The
// draw pass also reaches the sprite before the root's own callback.
const std::vector<std::string> kOneFrame = {
    "sprite update",           // 1. update pass, children first
    "root update",             //
    "input.Update",            // 2. the tracker, after the pass and before the pump
    "renderer.Update",         // 3. the event pump
    "renderer.DrawTexture2D",  // 4. draw pass
    "root draw",               //
    "renderer.Draw",           // 5. present
};

TEST(RunFrame, RunsTheFiveStepsInOrderAndReportsNoFailure) {
  Rig rig;
  const FrameResult first = rig.Frame();
  EXPECT_FALSE(first.Failed());
  // The conversion to bool is true on failure, the same sense as Failed().
  EXPECT_FALSE(static_cast<bool>(first));
  EXPECT_EQ(first.Step, FrameStep::None);
  EXPECT_EQ(first.Message(), "");
  EXPECT_EQ(rig.log, kOneFrame);

  // A second frame on the same Rig must add the same seven entries again, fourteen in all, so
  // nothing from the first frame may change the next.
  ASSERT_FALSE(rig.Frame().Failed());
  std::vector<std::string> two = kOneFrame;
  two.insert(two.end(), kOneFrame.begin(), kOneFrame.end());
  EXPECT_EQ(rig.log, two);
}

// One way to break a frame and the result expected from it. callsRun is a length into kOneFrame,
// so it must change whenever that list gains or loses a call before the failing step.
struct StepCase {
  std::string name;
  std::function<void(Rig&)> arrange;
  FrameStep step;
  std::string error;     // the error's own text, passed up unchanged
  std::string message;   // what Message() says
  std::size_t callsRun;  // how much of kOneFrame ran, the failing call included
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class RunFrameFailureTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(RunFrameFailureTest, StopsAtTheFailingStepAndNamesIt) {
  const StepCase& c = GetParam();
  Rig rig;
  // Runs after the Rig's constructor, so the failure is set up on top of the logging callbacks
  // already in place.
  c.arrange(rig);
  const FrameResult result = rig.Frame();
  EXPECT_TRUE(result.Failed());
  EXPECT_EQ(result.Step, c.step);
  // The error keeps its own text; only the result's Message() puts the step's name in front.
  EXPECT_EQ(result.Error.Message(), c.error);
  EXPECT_EQ(result.Message(), c.message);
  // Compares the whole log with a prefix of kOneFrame, so a call made after the failure fails the
  // test as surely as one left out before it.
  EXPECT_EQ(rig.log, std::vector<std::string>(kOneFrame.begin(), kOneFrame.begin() + c.callsRun))
      << "no step after the failing one may run";
}

// In UpdatePass the failing callback logs nothing, yet one entry is expected: the sprite's logging
// callback from the Rig must still run first, so OnUpdate has to add a callback, not replace one.
// InputUpdate expects 3 because the hook logs the failing call too: two update callbacks, then
// input.Update. DrawPass stops at 5, before the root's draw callback, and RendererDraw fails in
// the last call, so all 7 entries are there.
INSTANTIATE_TEST_SUITE_P(
    EachStep, RunFrameFailureTest,
    ::testing::Values(
        StepCase{"UpdatePass",
                 [](Rig& rig) { rig.sprite->OnUpdate([] { return core::Error("sprite broke"); }); },
                 FrameStep::Update, "sprite broke", "Update: sprite broke", 1},
        StepCase{"InputUpdate", [](Rig& rig) { rig.input.inner.updateError = "keyboard lost"; },
                 FrameStep::InputUpdate, "keyboard lost", "Input Update: keyboard lost", 3},
        StepCase{
            "RendererUpdate",
            [](Rig& rig) { rig.renderer.inner.updateError = "Quit system not yet implemented!"; },
            FrameStep::RendererUpdate, "Quit system not yet implemented!",
            "Renderer Update: Quit system not yet implemented!", 4},
        StepCase{"DrawPass", [](Rig& rig) { rig.renderer.inner.failDrawAt = 1; }, FrameStep::Draw,
                 "draw failed", "Draw: draw failed", 5},
        StepCase{"RendererDraw", [](Rig& rig) { rig.renderer.inner.drawError = "present failed"; },
                 FrameStep::RendererDraw, "present failed", "Renderer Draw: present failed", 7}),
    [](const ::testing::TestParamInfo<StepCase>& testCase) { return testCase.param.name; });

}  // namespace
