// The frame clock, the frame pacer and the fixed-step helper, on time points
// the tests make up: nothing here reads or waits for the real clock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "sapling/frame_time.hpp"

namespace {

using sapling::FixedStep;
using sapling::FrameClock;
using sapling::FramePacer;
using sapling::LoopClock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// An arbitrary origin far from the clock's epoch.
const LoopClock::time_point kT0 = LoopClock::time_point(std::chrono::hours(1000));

LoopClock::time_point At(double seconds) {
  return kT0 +
         std::chrono::duration_cast<LoopClock::duration>(std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------------------
// FrameClock

TEST(FrameClock, MeasuresEachFrameAndClampsAStall) {
  FrameClock clock(0.25);
  struct Step {
    double at;     // when the frame begins, in seconds
    double delta;  // what the frame is told
  };
  const std::vector<Step> frames = {
      {10.0, 0.0},      // the first frame has no previous one
      {10.016, 0.016},  //
      {10.050, 0.034},  // a slow frame
      {12.050, 0.25},   // two seconds dragging the window: clamped
      {12.060, 0.010},  //
  };
  double total = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    clock.Tick(At(frames[i].at));
    total += frames[i].delta;
    EXPECT_NEAR(clock.Time().Delta, frames[i].delta, 1e-9) << "frame " << i;
    EXPECT_NEAR(clock.Time().Total, total, 1e-9) << "frame " << i;
    EXPECT_EQ(clock.Time().Frame, i);
  }
  EXPECT_NEAR(clock.Time().Total, 0.31, 1e-9) << "game time skips the stall beyond the clamp";
}

TEST(FrameClock, TimeGoingBackwardsCountsAsNoTime) {
  // Jitter (up to MaxDelta back) is measured from the latest time seen; a
  // clock set back further is measured from where it now stands, or game time
  // would stand still until it caught up.
  struct Case {
    double back;  // seconds the clock steps back from 5.0
    double next;  // what the frame 10 ms after the step back is told
  };
  for (const Case c : {Case{0.2, 0.0}, Case{0.25, 0.0}, Case{1.0, 0.010}, Case{3600.0, 0.010}}) {
    FrameClock clock;  // MaxDelta 0.25
    clock.Tick(At(5.0));
    clock.Tick(At(5.0 - c.back));
    EXPECT_EQ(clock.Time().Delta, 0.0) << c.back;
    EXPECT_EQ(clock.Time().Frame, 1u) << c.back;
    clock.Tick(At(5.0 - c.back + 0.010));
    EXPECT_NEAR(clock.Time().Delta, c.next, 1e-9) << c.back;
    EXPECT_NEAR(clock.Time().Total, c.next, 1e-9) << c.back;
  }
  // Within the jitter allowance, the frame after the latest time seen.
  FrameClock clock;
  clock.Tick(At(5.0));
  clock.Tick(At(4.9));
  clock.Tick(At(5.010));
  EXPECT_NEAR(clock.Time().Delta, 0.010, 1e-9);
}

TEST(FrameClock, ClockJumpingAcrossItsWholeRangeIsNoOverflow) {
  const auto lo = LoopClock::time_point::min();
  const auto hi = LoopClock::time_point::max();
  FrameClock clock;
  clock.Tick(lo);
  clock.Tick(hi);
  EXPECT_EQ(clock.Time().Delta, FrameClock::kDefaultMaxDelta);
  clock.Tick(lo);
  EXPECT_EQ(clock.Time().Delta, 0.0);
  clock.Tick(lo + milliseconds(10));
  EXPECT_NEAR(clock.Time().Delta, 0.010, 1e-9);
}

TEST(FrameClock, NonsenseMaxDeltaMeansTheDefault) {
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    FrameClock clock(bad);
    EXPECT_EQ(clock.MaxDelta(), FrameClock::kDefaultMaxDelta) << bad;
    clock.Tick(At(0));
    clock.Tick(At(100));
    EXPECT_EQ(clock.Time().Delta, FrameClock::kDefaultMaxDelta) << bad;
  }
}

TEST(FrameClock, ResetStartsAtAFirstFrameAgain) {
  FrameClock clock;
  clock.Tick(At(1));
  clock.Tick(At(1.1));
  clock.Reset();
  clock.Tick(At(7));
  EXPECT_EQ(clock.Time().Delta, 0.0);
  EXPECT_EQ(clock.Time().Total, 0.0);
  EXPECT_EQ(clock.Time().Frame, 0u);
}

// ---------------------------------------------------------------------------
// FramePacer

// Drives a pacer like the loop does: each frame works `work(k)`, then sleeps
// until the pacer's answer, waking `oversleep` late. Returns the start time
// of every frame.
template <class Work>
std::vector<LoopClock::time_point> Drive(FramePacer& pacer, int frames, Work work,
                                         LoopClock::duration oversleep = {}) {
  LoopClock::time_point now = kT0;
  pacer.Start(now);
  std::vector<LoopClock::time_point> starts;
  for (int k = 0; k < frames; ++k) {
    starts.push_back(now);
    now += work(k);
    if (const auto wake = pacer.FrameDone(now)) {
      EXPECT_GT(*wake, now) << "a pacer never asks to sleep into the past";
      now = *wake + oversleep;
    }
  }
  return starts;
}

LoopClock::time_point Grid(std::int64_t k, double fps) {
  return kT0 + nanoseconds(std::llround(static_cast<double>(k) * 1e9 / fps));
}

TEST(FramePacer, FramesStartOnTheScheduleWithoutDrift) {
  FramePacer pacer(60);
  ASSERT_TRUE(pacer.Paces());
  // A minute of frames, each doing 5 ms of work.
  const auto starts = Drive(pacer, 3601, [](int) { return milliseconds(5); });
  for (std::size_t k = 0; k < starts.size(); k += 600) {
    EXPECT_EQ(starts[k], Grid(static_cast<std::int64_t>(k), 60)) << "frame " << k;
  }
  EXPECT_EQ(starts.back() - starts.front(), std::chrono::seconds(60))
      << "3600 frames at 60 fps take exactly a minute";
  EXPECT_EQ(pacer.Resyncs(), 0u);
}

TEST(FramePacer, OversleepingEveryFrameDoesNotAddUp) {
  FramePacer pacer(60);
  // The sleeper wakes 2 ms late every time: the frames still start 2 ms
  // after their deadlines, never later, because deadlines are absolute.
  const auto starts = Drive(
      pacer, 3601, [](int) { return milliseconds(3); }, milliseconds(2));
  for (std::size_t k = 1; k < starts.size(); ++k) {
    ASSERT_EQ(starts[k] - Grid(static_cast<std::int64_t>(k), 60), milliseconds(2)) << "frame " << k;
  }
}

TEST(FramePacer, LateFramesGetNoSleepAndTheNextOnesMakeUpForThem) {
  FramePacer pacer(50);  // 20 ms
  LoopClock::time_point now = kT0;
  pacer.Start(now);
  now += milliseconds(5);
  EXPECT_EQ(pacer.FrameDone(now), kT0 + milliseconds(20));
  now = kT0 + milliseconds(20);
  now += milliseconds(27);  // runs 7 ms past its deadline at 40 ms
  EXPECT_EQ(pacer.FrameDone(now), std::nullopt) << "no sleep for a late frame";
  now += milliseconds(5);  // at 52 ms
  EXPECT_EQ(pacer.FrameDone(now), kT0 + milliseconds(60)) << "back on the schedule";

  // A hiccup of nearly three periods (due at 80 ms, done at 135 ms): the
  // frames after it run without sleeping until they are on time again.
  now = kT0 + milliseconds(135);
  EXPECT_EQ(pacer.FrameDone(now), std::nullopt);
  now += milliseconds(5);  // 140: frame due at 100
  EXPECT_EQ(pacer.FrameDone(now), std::nullopt);
  now += milliseconds(5);  // 145: due at 120
  EXPECT_EQ(pacer.FrameDone(now), std::nullopt);
  now += milliseconds(5);  // 150: due at 140
  EXPECT_EQ(pacer.FrameDone(now), std::nullopt);
  now += milliseconds(5);  // 155: due at 160
  EXPECT_EQ(pacer.FrameDone(now), kT0 + milliseconds(160)) << "caught up, nothing lost";
  EXPECT_EQ(pacer.Resyncs(), 0u);
}

TEST(FramePacer, AStallStartsAFreshScheduleInsteadOfRushing) {
  FramePacer pacer(50);  // 20 ms
  LoopClock::time_point now = kT0;
  pacer.Start(now);
  now += milliseconds(5);
  ASSERT_EQ(pacer.FrameDone(now), kT0 + milliseconds(20));
  now = kT0 + milliseconds(20) + milliseconds(500);  // a half-second stall
  EXPECT_EQ(pacer.FrameDone(now), std::nullopt);
  EXPECT_EQ(pacer.Resyncs(), 1u);
  const LoopClock::time_point stalled = now;
  now += milliseconds(5);
  EXPECT_EQ(pacer.FrameDone(now), stalled + milliseconds(20))
      << "the next frame gets a whole period, not a catch-up burst";
}

TEST(FramePacer, ResyncsFromFourPeriodsBehind) {
  // Due at 20 ms; at 99 ms it is not yet four periods behind, at 100 ms it is.
  FramePacer barely(50);
  barely.Start(kT0);
  EXPECT_EQ(barely.FrameDone(kT0 + microseconds(99999)), std::nullopt);
  EXPECT_EQ(barely.Resyncs(), 0u);
  FramePacer stalled(50);
  stalled.Start(kT0);
  EXPECT_EQ(stalled.FrameDone(kT0 + milliseconds(100)), std::nullopt);
  EXPECT_EQ(stalled.Resyncs(), 1u);
  EXPECT_EQ(stalled.FrameDone(kT0 + milliseconds(101)), kT0 + milliseconds(120));
}

TEST(FramePacer, AClockSteppingBackStartsAFreshScheduleInsteadOfSleepingItOut) {
  // Due at 20 ms; a step back to more than four periods (80 ms) before that
  // is a clock being set, not a frame done early.
  struct Case {
    LoopClock::duration before;  // how long before the deadline the frame is done
    bool fresh;                  // a fresh schedule rather than a sleep to the deadline
  };
  const std::vector<Case> cases = {
      {milliseconds(15), false},
      {milliseconds(80), false},
      {milliseconds(80) + nanoseconds(1), true},
      {std::chrono::seconds(3600), true},
      {std::chrono::hours(24 * 365 * 100), true},
  };
  for (const Case& c : cases) {
    FramePacer pacer(50);
    pacer.Start(kT0);
    const LoopClock::time_point done = kT0 + milliseconds(20) - c.before;
    const auto wake = pacer.FrameDone(done);
    const auto label = std::chrono::duration<double>(c.before).count();
    if (!c.fresh) {
      EXPECT_EQ(wake, kT0 + milliseconds(20)) << label;
      EXPECT_EQ(pacer.Resyncs(), 0u) << label;
      continue;
    }
    EXPECT_EQ(wake, std::nullopt) << label;
    EXPECT_EQ(pacer.Resyncs(), 1u) << label;
    EXPECT_EQ(pacer.FrameDone(done + milliseconds(5)), done + milliseconds(20))
        << "one period from where the clock now stands: " << label;
  }
}

TEST(FramePacer, NoSleepIsLongerThanTheResyncWindowWhateverTheClockDoes) {
  // A clock of the game's own that jumps about: every sleep is ahead of the
  // frame's end and at most four periods long.
  FramePacer pacer(60);
  const double period = 1.0 / 60;
  LoopClock::time_point now = kT0;
  pacer.Start(now);
  const std::vector<double> jumps = {0.005, -3600, 0.004, 0.003, -0.2, 0.001, 7200,  0.002,
                                     -0.05, -0.05, 0.01,  -1e6,  0.0,  0.0,   0.016, -0.07};
  for (std::size_t i = 0; i < jumps.size() * 4; ++i) {
    now += std::chrono::duration_cast<LoopClock::duration>(
        std::chrono::duration<double>(jumps[i % jumps.size()]));
    if (const auto wake = pacer.FrameDone(now)) {
      ASSERT_GT(*wake, now) << i;
      ASSERT_LE(std::chrono::duration<double>(*wake - now).count(),
                FramePacer::kResyncPeriods * period + 1e-9)
          << i;
      now = *wake;
    }
  }
}

TEST(FramePacer, RatesTooLowForTheClockPaceAtTheSlowestRate) {
  for (const double fps : {1e-10, 1e-300, std::numeric_limits<double>::denorm_min(),
                           FramePacer::kMinFps / 2, FramePacer::kMinFps}) {
    FramePacer pacer(fps);
    EXPECT_TRUE(pacer.Paces()) << fps;
    const auto starts = Drive(pacer, 5, [](int) { return milliseconds(1); });
    for (std::size_t k = 0; k < starts.size(); ++k) {
      EXPECT_EQ(starts[k], kT0 + std::chrono::minutes(1) * static_cast<int>(k)) << fps << " " << k;
    }
  }
}

TEST(FramePacer, ScheduleAtTheEndsOfTheClockIsNoOverflow) {
  // The deadlines of a schedule begun near either end of the clock's range
  // are held at the end instead of wrapping (UBSan would stop here).
  const auto hi = LoopClock::time_point::max();
  const auto lo = LoopClock::time_point::min();
  FramePacer late(FramePacer::kMinFps);
  late.Start(hi - std::chrono::seconds(90));
  EXPECT_EQ(late.FrameDone(hi - std::chrono::seconds(89)), hi - std::chrono::seconds(30));
  EXPECT_EQ(late.FrameDone(hi - std::chrono::seconds(29)), hi);
  EXPECT_EQ(late.FrameDone(hi - std::chrono::seconds(1)), hi);
  FramePacer early(60);
  early.Start(lo);
  EXPECT_EQ(early.FrameDone(lo + milliseconds(1)), lo + nanoseconds(16666667));
}

TEST(FramePacer, NoRateMeansNoSleep) {
  for (const double fps : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
    FramePacer pacer(fps);
    EXPECT_FALSE(pacer.Paces()) << fps;
    pacer.Start(kT0);
    EXPECT_EQ(pacer.FrameDone(kT0 + microseconds(1)), std::nullopt) << fps;
  }
}

// ---------------------------------------------------------------------------
// FixedStep

struct StepCase {
  const char* name;
  double step;
  int maxSteps;
  std::vector<double> deltas;
  std::vector<int> steps;  // what each Advance returns
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class FixedStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(FixedStepTest, RunsTheStepsThatAreDue) {
  const StepCase& c = GetParam();
  FixedStep physics(c.step, c.maxSteps);
  std::vector<int> got;
  for (const double d : c.deltas) {
    got.push_back(physics.Advance(d));
    EXPECT_GE(physics.Alpha(), 0.0);
    EXPECT_LT(physics.Alpha(), 1.0);
  }
  EXPECT_EQ(got, c.steps);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedStepTest,
    ::testing::Values(
        StepCase{"FrameOfExactlyOneStep", 1.0 / 60, 8, std::vector<double>(8, 1.0 / 60),
                 std::vector<int>(8, 1)},
        StepCase{
            "TwiceTheRate", 1.0 / 60, 8, std::vector<double>(6, 1.0 / 120), {0, 1, 0, 1, 0, 1}},
        StepCase{"HalfTheRate", 1.0 / 60, 8, {1.0 / 30, 1.0 / 30}, {2, 2}},
        StepCase{"UnevenFrames", 0.01, 8, {0.004, 0.004, 0.004, 0.025, 0.003}, {0, 0, 1, 2, 1}},
        StepCase{"StallIsCutAtMaxSteps", 0.01, 4, {1.0, 0.004, 0.006}, {4, 0, 1}},
        StepCase{"NonsenseDeltasAddNothing", 0.01, 8, {-1.0, kNaN, 0.0, 0.01}, {0, 0, 0, 1}},
        StepCase{"NoStepSize", 0.0, 8, {1.0, 1.0}, {0, 0}}),
    [](const ::testing::TestParamInfo<StepCase>& testCase) { return testCase.param.name; });

TEST(FixedStep, ManyFramesOfOneStepNeverSkipOrDoubleAStep) {
  // Binary sums of 1/60 fall just short of, or just beyond, whole steps.
  for (const double fps : {30.0, 60.0, 144.0}) {
    FixedStep physics(1 / fps);
    for (int frame = 0; frame < 100000; ++frame) {
      ASSERT_EQ(physics.Advance(1 / fps), 1) << fps << " fps, frame " << frame;
    }
  }
}

TEST(FixedStep, AlphaIsThePartOfTheNextStepThatHasPassed) {
  FixedStep physics(0.02);
  EXPECT_EQ(physics.Advance(0.025), 1);
  EXPECT_NEAR(physics.Alpha(), 0.25, 1e-9);
  EXPECT_EQ(physics.Advance(0.01), 0);
  EXPECT_NEAR(physics.Alpha(), 0.75, 1e-9);
}

}  // namespace
