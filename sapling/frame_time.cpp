#include "sapling/frame_time.hpp"

#include <algorithm>
#include <cmath>

namespace sapling {

FrameClock::FrameClock(double maxDelta) noexcept
    : maxDelta(maxDelta > 0 ? maxDelta : kDefaultMaxDelta) {}

void FrameClock::Tick(LoopClock::time_point now) noexcept {
  if (!started) {
    started = true;
    last = now;
    time = FrameTime{};
    return;
  }
  const double seconds = now > last ? std::chrono::duration<double>(now - last).count() : 0.0;
  time.Delta = std::min(seconds, maxDelta);
  time.Total += time.Delta;
  ++time.Frame;
  last = std::max(now, last);
}

void FrameClock::Reset() noexcept {
  started = false;
  time = FrameTime{};
}

FramePacer::FramePacer(double framesPerSecond) noexcept
    : periodNs(framesPerSecond > 0 && std::isfinite(framesPerSecond) ? 1e9 / framesPerSecond : 0) {}

LoopClock::time_point FramePacer::deadline(std::uint64_t k) const noexcept {
  // Each deadline from the origin, never by adding periods: a period rounded
  // to whole nanoseconds would otherwise drift.
  const auto offset = std::llround(static_cast<double>(k) * periodNs);
  return origin + std::chrono::duration_cast<LoopClock::duration>(std::chrono::nanoseconds(offset));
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

FixedStep::FixedStep(double step, int maxSteps) noexcept
    : step(step > 0 && std::isfinite(step) ? step : 0), maxSteps(std::max(maxSteps, 1)) {}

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
