#pragma once

namespace sapling::core {

// The game time one update pass stands for, in seconds: what nodes that move
// on their own (animations) advance by. GameLoop publishes its
// FrameTime::Delta before each frame and takes it back when Run returns. A
// tree driven without a clock (RunFrame alone, or Update called directly)
// advances a fixed kFixedFrameDelta per pass, so it plays at 60 frames per
// second of its own passes whatever the machine's speed.
//
// One value for the process, read and written on the thread that runs the
// tree, like the tree itself.
inline constexpr double kFixedFrameDelta = 1.0 / 60;

namespace detail {
// Read by every animated node every pass: a plain value, not behind a call.
extern double publishedFrameDelta;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
}  // namespace detail

[[nodiscard]] inline double FrameDelta() noexcept { return detail::publishedFrameDelta; }
// Sets what FrameDelta answers on this thread; a value that is negative or
// not finite is taken as 0 (no time passed).
void PublishFrameDelta(double seconds) noexcept;
// Back to kFixedFrameDelta.
void ClearFrameDelta() noexcept;

}  // namespace sapling::core
