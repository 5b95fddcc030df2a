#pragma once

namespace sapling::core {

// The game time one update pass stands for, in seconds: what nodes that move
// on their own (animations) advance by. GameLoop publishes its
// FrameTime::Delta before each frame and takes it back when Run returns. A
// tree driven without a clock (RunFrame alone, or Update called directly)
// advances a fixed kFixedFrameDelta per pass, so it plays at 60 frames per
// second of its own passes whatever the machine's speed.
//
// Kept per thread, as the tree is used from one thread only.
inline constexpr double kFixedFrameDelta = 1.0 / 60;

[[nodiscard]] double FrameDelta() noexcept;
// Sets what FrameDelta answers on this thread; a value that is negative or
// not finite is taken as 0 (no time passed).
void PublishFrameDelta(double seconds) noexcept;
// Back to kFixedFrameDelta.
void ClearFrameDelta() noexcept;

}  // namespace sapling::core
