// The game loop over recording doubles and a made-up clock: when it ends and
// with what, the frame time its callbacks read, and how it paces frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/frame_time.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/node.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
using sapling::FrameResult;
using sapling::FrameStep;
using sapling::GameLoop;
using sapling::GameLoopOptions;
using sapling::LoopClock;
using std::chrono::milliseconds;
using testing_support::RecordingRenderer;
using testing_support::ScriptedInputHandler;

// A recording renderer whose pump reports the window closed in a given frame.
class ClosingRenderer final : public sapling::rendering::Renderer2D {
 public:
  void Destroy() override { inner.Destroy(); }
  core::Error Draw() override { return inner.Draw(); }
  core::Error DrawTexture2D(const sapling::rendering::DrawTexture2DInput& in) override {
    return inner.DrawTexture2D(in);
  }
  core::Error SetCamera(std::shared_ptr<sapling::rendering::Camera2D> cam) override {
    return inner.SetCamera(std::move(cam));
  }
  core::Error Update() override {
    ++pumps;
    if (closeAtPump && pumps == *closeAtPump) {
      return core::QuitError("Quit system not yet implemented!");
    }
    return inner.Update();
  }

  RecordingRenderer inner;
  int pumps = 0;
  std::optional<int> closeAtPump;
};

// Time that moves only when the frame works (`work` per update pass) or the
// loop sleeps; the sleeper wakes `oversleep` after the deadline.
struct FakeTime {
  LoopClock::time_point now = LoopClock::time_point(std::chrono::hours(500));
  LoopClock::duration oversleep{};
  std::vector<LoopClock::time_point> wakes;
  std::vector<LoopClock::duration> asked;  // each sleep, from when it was asked for
};

struct Rig {
  explicit Rig(GameLoopOptions options = {}) {
    options.Now = [this] { return time.now; };
    options.SleepUntil = [this](LoopClock::time_point wake) {
      time.wakes.push_back(wake);
      time.asked.push_back(wake - time.now);
      time.now = std::max(time.now, wake + time.oversleep);
    };
    loop.emplace(*root, renderer, input, std::move(options));
    root->OnUpdate([this] {
      seen.push_back(loop->Time());
      time.now += work;
      if (failAtFrame && seen.size() == *failAtFrame) {
        return core::Error("the scene broke");
      }
      if (stopAtFrame && seen.size() == *stopAtFrame) {
        loop->Stop();
      }
      return core::NoError();
    });
  }

  FakeTime time;
  LoopClock::duration work = milliseconds(4);
  std::shared_ptr<node::Node> root = node::NewNode();
  ClosingRenderer renderer;
  ScriptedInputHandler input;
  std::optional<GameLoop> loop;
  std::vector<sapling::FrameTime> seen;  // as each update pass read it
  std::optional<std::size_t> failAtFrame;
  std::optional<std::size_t> stopAtFrame;
};

TEST(GameLoop, ClosingTheWindowEndsRunWithTheQuitApartFromOtherErrors) {
  Rig rig;
  rig.renderer.closeAtPump = 5;
  const FrameResult end = rig.loop->Run();
  EXPECT_TRUE(end.Failed());
  EXPECT_TRUE(end.IsQuit());
  EXPECT_EQ(end.Step, FrameStep::RendererUpdate);
  EXPECT_EQ(end.Message(), "Renderer Update: Quit system not yet implemented!");
  EXPECT_EQ(rig.seen.size(), 5u);
  EXPECT_EQ(rig.input.updates, 5);
  // Frame 5 stopped at its pump: four presents.
  EXPECT_EQ(std::count(rig.renderer.inner.events.begin(), rig.renderer.inner.events.end(), "Draw"),
            4);
}

TEST(GameLoop, AnyOtherErrorEndsRunAsAFailureOfItsStep) {
  Rig rig;
  rig.failAtFrame = 3;
  const FrameResult end = rig.loop->Run();
  EXPECT_FALSE(end.IsQuit());
  EXPECT_EQ(end.Step, FrameStep::Update);
  EXPECT_EQ(end.Message(), "Update: the scene broke");
  EXPECT_EQ(rig.seen.size(), 3u);
  EXPECT_EQ(rig.input.updates, 2) << "frame 3 stopped in its update pass";
}

TEST(GameLoop, StopEndsRunAfterTheFrameWithNoFailureAndRunGoesOnLater) {
  Rig rig;
  rig.stopAtFrame = 2;
  const FrameResult end = rig.loop->Run();
  EXPECT_FALSE(end.Failed());
  EXPECT_EQ(end.Step, FrameStep::None);
  EXPECT_EQ(rig.seen.size(), 2u);
  EXPECT_EQ(std::count(rig.renderer.inner.events.begin(), rig.renderer.inner.events.end(), "Draw"),
            2)
      << "the frame that asked to stop is finished";

  rig.stopAtFrame = 4;
  EXPECT_FALSE(rig.loop->Run().Failed());
  ASSERT_EQ(rig.seen.size(), 4u);
  EXPECT_EQ(rig.seen[3].Frame, 3u) << "the clock carries on";
}

TEST(GameLoop, CallbacksReadTheFrameTimeOfTheirFrame) {
  Rig rig;  // unpaced: frames follow each other after 4 ms of work
  rig.stopAtFrame = 4;
  ASSERT_FALSE(rig.loop->Run().Failed());
  ASSERT_EQ(rig.seen.size(), 4u);
  for (std::size_t i = 0; i < rig.seen.size(); ++i) {
    EXPECT_EQ(rig.seen[i].Frame, i);
    EXPECT_NEAR(rig.seen[i].Delta, i == 0 ? 0.0 : 0.004, 1e-9) << i;
    EXPECT_NEAR(rig.seen[i].Total, 0.004 * static_cast<double>(i), 1e-9) << i;
  }
  EXPECT_TRUE(rig.time.wakes.empty()) << "no target rate: no sleep";
}

TEST(GameLoop, StepRunsOneFrameWithItsTimeAndNeverSleeps) {
  // A 60 fps cap is for Run; a caller stepping frames times them itself.
  Rig rig({.TargetFps = 60});
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(rig.loop->Step().Failed());
  }
  ASSERT_EQ(rig.seen.size(), 3u);
  EXPECT_EQ(rig.seen[2].Frame, 2u);
  EXPECT_NEAR(rig.seen[2].Delta, 0.004, 1e-9);
  EXPECT_EQ(rig.input.updates, 3);
  EXPECT_EQ(std::count(rig.renderer.inner.events.begin(), rig.renderer.inner.events.end(), "Draw"),
            3);
  EXPECT_TRUE(rig.time.wakes.empty());

  rig.failAtFrame = 4;
  const FrameResult end = rig.loop->Step();
  EXPECT_EQ(end.Message(), "Update: the scene broke");
  EXPECT_EQ(rig.input.updates, 3) << "the failing frame stopped in its update pass";
  // Stepping on after a failure is the caller's choice: the next frame runs.
  EXPECT_FALSE(rig.loop->Step().Failed());
  EXPECT_EQ(rig.seen.size(), 5u);
}

TEST(GameLoop, TargetRateSleepsOutEachFrameToAbsoluteDeadlines) {
  GameLoopOptions options;
  options.TargetFps = 50;  // 20 ms
  Rig rig(options);
  rig.time.oversleep = milliseconds(3);
  const LoopClock::time_point start = rig.time.now;
  rig.stopAtFrame = 101;
  ASSERT_FALSE(rig.loop->Run().Failed());
  ASSERT_EQ(rig.time.wakes.size(), 100u);
  for (std::size_t k = 0; k < rig.time.wakes.size(); ++k) {
    ASSERT_EQ(rig.time.wakes[k], start + milliseconds(20) * static_cast<int>(k + 1)) << k;
  }
  // The first sleep wakes 3 ms late; from then on every frame is told 20 ms,
  // the oversleep included.
  EXPECT_NEAR(rig.seen[1].Delta, 0.023, 1e-9);
  for (std::size_t i = 2; i < rig.seen.size(); ++i) {
    ASSERT_NEAR(rig.seen[i].Delta, 0.020, 1e-9) << i;
  }
}

TEST(GameLoop, AStallIsClampedAndThePacingStartsAfresh) {
  GameLoopOptions options;
  options.TargetFps = 50;
  options.MaxDelta = 0.1;
  Rig rig(options);
  rig.stopAtFrame = 6;
  rig.root->OnUpdate([&rig] {
    if (rig.seen.size() == 3) {
      rig.time.now += std::chrono::seconds(2);  // the window is dragged about
    }
    return core::NoError();
  });
  ASSERT_FALSE(rig.loop->Run().Failed());
  ASSERT_EQ(rig.seen.size(), 6u);
  EXPECT_NEAR(rig.seen[3].Delta, 0.1, 1e-9) << "the frame after the stall";
  EXPECT_NEAR(rig.seen[4].Delta, 0.020, 1e-9) << "then the rate again";
  EXPECT_EQ(rig.loop->Resyncs(), 1u);
}

TEST(GameLoop, AClockSteppingBackStartsAFreshScheduleAndGameTimeGoesOn) {
  GameLoopOptions options;
  options.TargetFps = 50;
  Rig rig(options);
  rig.stopAtFrame = 8;
  rig.root->OnUpdate([&rig] {
    if (rig.seen.size() == 3) {
      rig.time.now -= std::chrono::hours(1);  // the clock is set back
    }
    return core::NoError();
  });
  ASSERT_FALSE(rig.loop->Run().Failed());
  ASSERT_EQ(rig.seen.size(), 8u);
  ASSERT_FALSE(rig.time.asked.empty());
  for (std::size_t i = 0; i < rig.time.asked.size(); ++i) {
    EXPECT_GT(rig.time.asked[i], LoopClock::duration::zero()) << i;
    EXPECT_LE(rig.time.asked[i], milliseconds(20)) << "sleep " << i;
  }
  EXPECT_EQ(rig.loop->Resyncs(), 1u);
  EXPECT_EQ(rig.seen[3].Delta, 0.0) << "the frame that began after the step back";
  for (std::size_t i = 4; i < rig.seen.size(); ++i) {
    EXPECT_NEAR(rig.seen[i].Delta, 0.020, 1e-9) << "game time goes on at the rate: frame " << i;
  }
}

TEST(GameLoop, TargetRateTooLowForTheClockPacesAtTheSlowestRate) {
  GameLoopOptions options;
  options.TargetFps = 1e-10;
  Rig rig(options);
  const LoopClock::time_point start = rig.time.now;
  rig.stopAtFrame = 4;
  ASSERT_FALSE(rig.loop->Run().Failed());
  ASSERT_EQ(rig.time.wakes.size(), 3u);
  for (std::size_t k = 0; k < rig.time.wakes.size(); ++k) {
    EXPECT_EQ(rig.time.wakes[k], start + std::chrono::minutes(1) * static_cast<int>(k + 1)) << k;
  }
}

// A clock of the game's own without a sleeper of its own: the loop must pace
// by that clock, whatever its offset from the monotonic one. Real sleeps:
// 30 frames at 60 fps take 29 periods of real time, about half a second.
TEST(GameLoop, ClockOfItsOwnAloneIsPacedByThatClock) {
  for (const auto offset :
       {std::chrono::seconds(5), -std::chrono::seconds(5),
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::hours(-500))}) {
    const auto label = offset.count();
    auto root = node::NewNode();
    RecordingRenderer renderer;
    ScriptedInputHandler input;
    GameLoopOptions options;
    options.TargetFps = 60;
    options.Now = [offset] { return LoopClock::now() + offset; };
    GameLoop loop(*root, renderer, input, options);
    const LoopClock::time_point began = LoopClock::now();
    int frames = 0;
    root->OnUpdate([&] {
      // Ends a run that sleeps on the wrong clock quickly instead of at the timeout.
      if (++frames == 30 || LoopClock::now() - began > std::chrono::seconds(4)) {
        loop.Stop();
      }
      return core::NoError();
    });
    ASSERT_FALSE(loop.Run().Failed()) << label;
    const double took = std::chrono::duration<double>(LoopClock::now() - began).count();
    EXPECT_EQ(frames, 30) << label;
    EXPECT_GE(took, 29.0 / 60 - 0.002) << "the cap paced nothing: " << label;
    EXPECT_LT(took, 3.0) << "slept on the monotonic clock: " << label;
    // Resyncs are not counted: a busy machine may stall a frame of these
    // real sleeps, and the two times above already tell the clocks apart.
  }
}

TEST(GameLoop, VSyncOnARendererWithoutItRunsNoFrame) {
  GameLoopOptions options;
  options.VSync = true;
  Rig rig(options);
  const FrameResult end = rig.loop->Run();
  EXPECT_TRUE(end.Failed());
  EXPECT_FALSE(end.IsQuit());
  EXPECT_EQ(end.Step, FrameStep::None);
  EXPECT_EQ(end.Message(), "Failed to set vsync: This renderer cannot set vsync");
  EXPECT_TRUE(rig.seen.empty());
}

}  // namespace
