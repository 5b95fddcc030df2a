#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace sapling {

// The time source of the frame clock and the pacer: a monotonic clock.
using LoopClock = std::chrono::steady_clock;

// What a frame knows of time. Callbacks read it through GameLoop::Time().
struct FrameTime {
  // Seconds since the previous frame began, at most the clock's MaxDelta (a
  // dragged window or a breakpoint must not throw things across the map);
  // 0 in the first frame.
  double Delta = 0;
  // The sum of the deltas so far: game time, which a long stall does not jump.
  double Total = 0;
  // Frames begun before this one: 0 in the first frame.
  std::uint64_t Frame = 0;
};

// Measures frames from the time points it is given, so tests can feed it any
// clock they like.
class FrameClock {
 public:
  static constexpr double kDefaultMaxDelta = 0.25;

  // A MaxDelta that is not above 0 (or not a number) means the default.
  explicit FrameClock(double maxDelta = kDefaultMaxDelta) noexcept;

  // Marks the start of a frame at `now`. A time point before the previous
  // one counts as no time passed. Up to MaxDelta back, the next frame is
  // measured from the latest time seen; a step back further than that is the
  // clock being set, not jitter, and the next frame is measured from `now`
  // (otherwise game time would stand still until the clock caught up).
  void Tick(LoopClock::time_point now) noexcept;
  // Forgets every frame: the next Tick is a first frame again.
  void Reset() noexcept;

  [[nodiscard]] const FrameTime& Time() const noexcept { return time; }
  [[nodiscard]] double MaxDelta() const noexcept { return maxDelta; }

 private:
  FrameTime time;
  LoopClock::time_point last{};
  bool started = false;
  double maxDelta;
};

// Schedules frames against absolute deadlines at a target rate: frame k of a
// schedule ends at origin + k / fps, so oversleeping one frame shortens the
// next instead of adding up. A late frame gets no sleep, and the frames after
// it catch up; one that is kResyncPeriods periods or more behind (a long
// stall) starts a fresh schedule from now instead, so the frames after it do
// not rush through a burst. A clock that steps back more than kResyncPeriods
// periods before a deadline is treated the same way: a fresh schedule, no
// sleep, so no frame ever sleeps longer than kResyncPeriods periods.
class FramePacer {
 public:
  static constexpr int kResyncPeriods = 4;
  // The slowest rate paced, one frame a minute: a lower rate is raised to it,
  // so the deadlines stay within the clock's range.
  static constexpr double kMinFps = 1.0 / 60;

  // A rate that is not above 0 (or not a number, or infinite) paces nothing;
  // one below kMinFps paces at kMinFps.
  explicit FramePacer(double framesPerSecond) noexcept;

  // Starts the schedule: the first frame ends one period after `now`.
  void Start(LoopClock::time_point now) noexcept;
  // Called when a frame's work is done, at `now`: the time to sleep until,
  // or nothing when the frame ran late (or nothing is paced).
  [[nodiscard]] std::optional<LoopClock::time_point> FrameDone(LoopClock::time_point now) noexcept;

  [[nodiscard]] bool Paces() const noexcept { return periodNs > 0; }
  // How many times a stall or a clock stepping back made the schedule start
  // afresh.
  [[nodiscard]] std::uint64_t Resyncs() const noexcept { return resyncs; }

 private:
  [[nodiscard]] LoopClock::time_point deadline(std::uint64_t k) const noexcept;

  double periodNs = 0;
  LoopClock::time_point origin{};
  std::uint64_t frame = 0;  // the frame whose deadline is next
  std::uint64_t resyncs = 0;
};

// Runs physics at a steady rate whatever the frame rate: each frame hands in
// its delta and runs as many whole steps as are due.
//
//   const int steps = physics.Advance(time.Delta);
//   for (int i = 0; i < steps; ++i) Simulate(physics.Step());
class FixedStep {
 public:
  static constexpr int kDefaultMaxSteps = 8;

  // `step` in seconds. More than `maxSteps` steps in one frame are dropped,
  // so a machine too slow for the rate slows the game down instead of
  // falling further behind every frame.
  explicit FixedStep(double step, int maxSteps = kDefaultMaxSteps) noexcept;

  // Adds `delta` seconds (a negative one or not a number adds nothing) and
  // returns the number of steps to run now. A step size that is not above 0
  // never runs a step.
  [[nodiscard]] int Advance(double delta) noexcept;

  [[nodiscard]] double Step() const noexcept { return step; }
  // How far into the next step the time stands, from 0 to below 1: for
  // drawing between the last two physics states.
  [[nodiscard]] double Alpha() const noexcept;

 private:
  double step;
  int maxSteps;
  double pending = 0;  // seconds not yet run as steps
};

}  // namespace sapling
