/*
 * Keeps one frame length per thread, so a value published on one thread isn't seen on another.
 */
#include "sapling/core/frame_delta.hpp"

#include <cmath>

namespace sapling::core {

namespace {
thread_local double published = kFixedFrameDelta;
}  // namespace

double FrameDelta() noexcept { return published; }

void PublishFrameDelta(double seconds) noexcept {
  // NaN, infinite and negative lengths become 0.
  published = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void ClearFrameDelta() noexcept { published = kFixedFrameDelta; }

}  // namespace sapling::core
