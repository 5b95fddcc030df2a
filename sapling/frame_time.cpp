#include "sapling/frame_time.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ratio>
#include <type_traits>

namespace sapling {

FrameClock::FrameClock(double maxDeltaIn) noexcept
    : maxDelta(maxDeltaIn > 0 ? maxDeltaIn : kDefaultMaxDelta) {}

void FrameClock::Tick(LoopClock::time_point now) noexcept {
  if (!started) {
    started = true;
    last = now;
    time = FrameTime{};
    return;
  }
  // A far jump of a clock of the game's own must not overflow the difference.
  LoopClock::rep ticks = 0;
  const double seconds = __builtin_sub_overflow(now.time_since_epoch().count(),
                                                last.time_since_epoch().count(), &ticks)
                             ? (now > last ? 1.0 : -1.0) * std::numeric_limits<double>::infinity()
                             : std::chrono::duration<double>(LoopClock::duration(ticks)).count();
  time.Delta = now > last ? std::min(seconds, maxDelta) : 0.0;
  time.Total += time.Delta;
  ++time.Frame;
  if (now > last || -seconds > maxDelta) {
    last = now;
  }
}

void FrameClock::Reset() noexcept {
  started = false;
  time = FrameTime{};
}

namespace {

// `at` moved by `ns` nanoseconds, held at the ends of the clock's range
// instead of overflowing (a clock of the game's own may start anywhere).
LoopClock::time_point Shifted(LoopClock::time_point at, double ns) noexcept {
  using Rep = LoopClock::rep;
  constexpr Rep kMax = std::numeric_limits<Rep>::max();
  constexpr Rep kMin = std::numeric_limits<Rep>::min();
  static_assert(std::is_same_v<LoopClock::period, std::nano>);
  Rep offset = 0;
  if (ns >= static_cast<double>(kMax)) {
    offset = kMax;
  } else if (ns <= static_cast<double>(kMin)) {
    offset = kMin;
  } else {
    offset = static_cast<Rep>(std::llround(ns));
  }
  Rep sum = 0;
  if (__builtin_add_overflow(at.time_since_epoch().count(), offset, &sum)) {
    sum = offset > 0 ? kMax : kMin;
  }
  return LoopClock::time_point(LoopClock::duration(sum));
}

}  // namespace

FramePacer::FramePacer(double framesPerSecond) noexcept
    : periodNs(framesPerSecond > 0 && std::isfinite(framesPerSecond)
                   ? 1e9 / std::max(framesPerSecond, kMinFps)
                   : 0) {}

LoopClock::time_point FramePacer::deadline(std::uint64_t k) const noexcept {
  // Each deadline from the origin, never by adding periods: a period rounded
  // to whole nanoseconds would otherwise drift.
  return Shifted(origin, static_cast<double>(k) * periodNs);
}

void FramePacer::Start(LoopClock::time_point now) noexcept {
  origin = now;
  frame = 1;
}

std::optional<LoopClock::time_point> FramePacer::FrameDone(LoopClock::time_point now) noexcept {
  if (!Paces()) {
    return std::nullopt;
  }
  const LoopClock::time_point due = deadline(frame);
  if (now < due) {
    if (now < Shifted(due, -kResyncPeriods * periodNs)) {
      // The clock stepped back: waiting for the old deadline could take hours.
      ++resyncs;
      Start(now);
      return std::nullopt;
    }
    ++frame;
    return due;
  }
  if (now >= deadline(frame + kResyncPeriods)) {
    // A long stall: begin again from now.
    ++resyncs;
    Start(now);
    return std::nullopt;
  }
  // A little late: no sleep, and the next frame makes up for it.
  ++frame;
  return std::nullopt;
}

FixedStep::FixedStep(double stepIn, int maxStepsIn) noexcept
    : step(stepIn > 0 && std::isfinite(stepIn) ? stepIn : 0), maxSteps(std::max(maxStepsIn, 1)) {}

int FixedStep::Advance(double delta) noexcept {
  if (step <= 0) {
    return 0;
  }
  if (delta > 0 && std::isfinite(delta)) {
    pending += delta;
  }
  // A frame of exactly one step must run one step, even when the sums of
  // binary fractions fall a hair short.
  const double slack = step * 1e-9;
  int steps = 0;
  while (pending + slack >= step && steps < maxSteps) {
    pending -= step;
    ++steps;
  }
  if (pending + slack >= step) {
    pending = 0;  // more than maxSteps behind: the rest is dropped
  }
  pending = std::max(pending, 0.0);
  return steps;
}

double FixedStep::Alpha() const noexcept {
  return step > 0 ? std::clamp(pending / step, 0.0, std::nextafter(1.0, 0.0)) : 0.0;
}

}  // namespace sapling
