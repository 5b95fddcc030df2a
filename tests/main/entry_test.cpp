// The frame step and loop of the entry, over recording doubles: the order of
// the five steps, when input becomes visible, and how each failure ends the
// process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "main/main.hpp"
#include "sapling/core/error.hpp"
#include "sapling/core/log.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "support/recording_renderer.hpp"
#include "support/scene_hooked_doubles.hpp"
#include "support/scene_log_lines.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace sdl = sapling::sdl;
using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;
using ::testing::ResultOf;
using testing_support::CallHook;
using testing_support::FakeTexture;
using testing_support::HookedInput;
using testing_support::HookedRenderer;
using testing_support::LogMessages;

// A bare root with hooked doubles; the hook sees every renderer and input
// call the frame step makes.
struct Rig {
  explicit Rig(const CallHook& hook = {}) {
    root->Name = "Root";
    renderer.onCall = hook;
    input.onCall = hook;
  }
  void Frame() { app::RunFrame(*root, renderer, input); }

  std::shared_ptr<node::Node> root = node::NewNode();
  HookedRenderer renderer;
  HookedInput input;
};

// Matches a dead child's standard error against `expected` messages, every
// line stamped with the local time of the run.
::testing::Matcher<const std::string&> LogIs(const std::vector<std::string>& expected) {
  const std::time_t from = std::time(nullptr) - 1;
  return ResultOf(
      [from](const std::string& text) { return LogMessages(text, from, std::time(nullptr) + 1); },
      ElementsAreArray(expected));
}

// Writes each hooked call as a log line, so a dead child's output shows which
// steps ran before its fatal line.
void LogCall(std::string_view call) { core::Log(call); }

TEST(FrameLoop, RunFrameRunsTheFiveStepsInOrder) {
  std::vector<std::string> log;
  Rig rig([&log](std::string_view call) { log.emplace_back(call); });
  auto sprite = node::NewSprite2D(std::make_shared<FakeTexture>(8, 8));
  sprite->OnUpdate([&log] {
    log.emplace_back("sprite update callback");
    return core::NoError();
  });
  rig.root->AddChild(sprite);
  rig.root->OnUpdate([&log] {
    log.emplace_back("root update callback");
    return core::NoError();
  });
  rig.root->OnDraw2D([&log](sapling::rendering::Renderer2D&) {
    log.emplace_back("root draw callback");
    return core::NoError();
  });

  const std::vector<std::string> oneFrame = {
      "sprite update callback",  // 1. update pass
      "root update callback",    //
      "input.Update",            // 2. keyboard tracker
      "renderer.Update",         // 3. event pump
      "renderer.DrawTexture2D",  // 4. draw pass
      "root draw callback",      //
      "renderer.Draw",           // 5. present
  };
  rig.Frame();
  EXPECT_EQ(log, oneFrame);
  rig.Frame();
  std::vector<std::string> twoFrames = oneFrame;
  twoFrames.insert(twoFrames.end(), oneFrame.begin(), oneFrame.end());
  EXPECT_EQ(log, twoFrames);
}

TEST(FrameLoop, InputPumpedInOneFrameIsFirstSeenByTheNextUpdatePass) {
  Rig rig;
  int frame = 0;
  // The key goes down during frame 1's event pump and up during frame 4's.
  rig.renderer.onCall = [&rig, &frame](std::string_view call) {
    if (call != "renderer.Update") {
      return;
    }
    if (frame == 1) {
      rig.input.inner.Press(sdl::SCANCODE_D);
    } else if (frame == 4) {
      rig.input.inner.Release(sdl::SCANCODE_D);
    }
  };
  using Seen = std::array<bool, 3>;  // down, just pressed, just released
  std::vector<Seen> seen;
  rig.root->OnUpdate([&rig, &seen] {
    seen.push_back({rig.input.IsKeyDown(sdl::SCANCODE_D),
                    rig.input.IsKeyJustPressed(sdl::SCANCODE_D),
                    rig.input.IsKeyJustReleased(sdl::SCANCODE_D)});
    return core::NoError();
  });

  for (frame = 1; frame <= 6; ++frame) {
    rig.Frame();
  }
  const std::vector<Seen> expected = {
      Seen{false, false, false},  // 1: nothing pumped yet
      Seen{true, true, false},    // 2: the press from frame 1's pump, just pressed once
      Seen{true, false, false},   // 3: held
      Seen{true, false, false},   // 4: held; released during this frame's pump
      Seen{false, false, true},   // 5: the release, seen once
      Seen{false, false, false},  // 6
  };
  EXPECT_EQ(seen, expected);
}

TEST(FrameLoopDeathTest, LoopRunsFramesUntilAnErrorEndsTheProcess) {
  Rig rig([](std::string_view call) {
    if (call == "renderer.Draw") {
      core::Log("presented");
    }
  });
  int frames = 0;
  rig.root->OnUpdate([&frames] {
    if (++frames > 4) {
      std::_Exit(2);  // the error of frame 4 did not end the process
    }
    return frames == 4 ? core::Error("stopped in frame 4") : core::NoError();
  });
  EXPECT_EXIT(app::RunFrameLoop(*rig.root, rig.renderer, rig.input), ExitedWithCode(1),
              LogIs({"presented", "presented", "presented", "Update: stopped in frame 4"}));
}

struct FatalCase {
  std::string name;
  std::function<void(Rig&)> arrange;
  // The whole log of the dying frame: the calls that ran, then the fatal line.
  std::vector<std::string> log;
};

// Keeps gtest from dumping the case's bytes in test listings.
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

// Runs in a zone half an hour off any whole-hour zone, so a stamp written in
// UTC (or any zone but the local one) can't pass for local time.
class FrameLoopFatalDeathTest : public ::testing::TestWithParam<FatalCase> {
 protected:
  static void SetUpTestSuite() {
    if (const char* tz = std::getenv("TZ")) {
      savedTz = tz;
    }
    ::setenv("TZ", "SAP-05:30", 1);
    ::tzset();
  }
  static void TearDownTestSuite() {
    if (savedTz) {
      ::setenv("TZ", savedTz->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  static inline std::optional<std::string> savedTz;
};

TEST_P(FrameLoopFatalDeathTest, EndsWithStatusOneAfterOneFatalLine) {
  Rig rig(LogCall);
  GetParam().arrange(rig);
  EXPECT_EXIT(rig.Frame(), ExitedWithCode(1), LogIs(GetParam().log));
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, FrameLoopFatalDeathTest,
    ::testing::Values(
        FatalCase{"UpdatePass",
                  [](Rig& rig) {
                    // Raised below the root, to show the error is passed up unchanged.
                    auto child = node::NewNode();
                    child->Name = "Child";
                    child->OnUpdate([] { return core::Error("child update broke"); });
                    rig.root->AddChild(child);
                  },
                  {"Update: child update broke"}},
        FatalCase{"InputUpdate",
                  [](Rig& rig) { rig.input.inner.updateError = "keyboard state lost"; },
                  {"input.Update", "Input Update: keyboard state lost"}},
        FatalCase{
            "RendererUpdateQuit",
            [](Rig& rig) { rig.renderer.inner.updateError = "Quit system not yet implemented!"; },
            {"input.Update", "renderer.Update",
             "Renderer Update: Quit system not yet implemented!"}},
        FatalCase{"DrawCallback",
                  [](Rig& rig) {
                    rig.root->OnDraw2D([](sapling::rendering::Renderer2D&) {
                      return core::Error("draw callback broke");
                    });
                  },
                  {"input.Update", "renderer.Update", "Draw: draw callback broke"}},
        FatalCase{
            "SpriteTextureDraw",
            [](Rig& rig) {
              rig.root->AddChild(node::NewSprite2D(std::make_shared<FakeTexture>(4, 4)));
              rig.renderer.inner.failDrawAt = 1;
            },
            {"input.Update", "renderer.Update", "renderer.DrawTexture2D", "Draw: draw failed"}},
        FatalCase{
            "RendererDraw",
            [](Rig& rig) { rig.renderer.inner.drawError = "present failed"; },
            {"input.Update", "renderer.Update", "renderer.Draw", "Renderer Draw: present failed"}}),
    [](const ::testing::TestParamInfo<FatalCase>& testCase) { return testCase.param.name; });

}  // namespace
