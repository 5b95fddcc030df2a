#pragma once

namespace sapling::core {

// The game time one update pass stands for, in seconds: what nodes that move
// on their own (animations) advance by. GameLoop publishes its
// FrameTime::Delta before each frame (Run and Step alike) and puts back what
// was there when the frame or Run is over. A tree driven without a clock
// (RunFrame alone, or Update called directly) advances a fixed
// kFixedFrameDelta per pass, so it plays at 60 passes a second of its own,
// whatever the machine's speed.
//
// One value per thread: a tree is walked on one thread, and a loop on
// another thread has its own. An update pass reads it once, when it starts.
inline constexpr double kFixedFrameDelta = 1.0 / 60;

[[nodiscard]] double FrameDelta() noexcept;
// Sets what FrameDelta answers on this thread; a value that is negative or
// not finite is taken as 0 (no time passed).
void PublishFrameDelta(double seconds) noexcept;
// Back to kFixedFrameDelta.
void ClearFrameDelta() noexcept;

}  // namespace sapling::core
