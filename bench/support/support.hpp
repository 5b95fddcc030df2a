#pragma once

// Shared pieces of the benchmark binaries: a renderer that only counts, a
// texture of fixed size, a scripted keyboard and the sample game's callbacks.
// The doubles are defined in support.cpp, out of sight of the benchmark
// loops, so every call through them stays a real virtual call there too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sapling/core/vector2.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture2d.hpp"

namespace bench {

// A renderer whose DrawTexture2D and DrawTexture2DEx only count calls; the
// other operations do nothing.
[[nodiscard]] std::shared_ptr<sapling::rendering::Renderer2D> NewCountingRenderer();
// How many texture draws a renderer from NewCountingRenderer has seen.
[[nodiscard]] std::uint64_t DrawCalls(const sapling::rendering::Renderer2D& renderer);

// A texture of the given size that answers its queries from memory.
[[nodiscard]] std::shared_ptr<sapling::rendering::Texture2D> NewFixedTexture(double width,
                                                                             double height);

// A keyboard that plays a fixed script, one step per Update: D is always held,
// Space is released every 7th frame and Escape pressed every 50th, so every
// branch of the sample callbacks is taken now and then.
[[nodiscard]] std::shared_ptr<sapling::input::InputHandler> NewScriptedInput();

// The median of a sample (0 for none), what every figure here is made of.
[[nodiscard]] double Median(std::vector<double> values);

// The calling thread's CPU time in seconds (CLOCK_THREAD_CPUTIME_ID): what a
// loop costs the main thread, without the renderer's own threads.
[[nodiscard]] double ThreadCpuSeconds();

// The middle half of the ratios ours[k] / floor[k] (the 25th and 75th
// percentiles), over the pairs both samples have, aligned at their ends.
struct Spread {
  double Low = 0;
  double High = 0;
};
[[nodiscard]] Spread PairedSpread(const std::vector<double>& ours,
                                  const std::vector<double>& floor);

// The p-th quantile (0 to 1) of a sample, by linear interpolation; 0 for none.
[[nodiscard]] double Quantile(std::vector<double> values, double p);

// Where sprite number i of a scene stands: a grid over a 1280x720 window.
[[nodiscard]] sapling::core::Vector2 SpritePosition(std::size_t i);

// The sprite-mark's art, drawn here: a 32x32 ring on a checker (every pixel
// opaque, so turns show and blending cannot differ), saved as a bitmap.
[[nodiscard]] bool WriteSpriteMarkBmp(const std::string& path);

// Runs `body` in a fresh child process and copies the `size` bytes it fills
// at `out` back into the caller's `out`. Settings that are the process's (the
// allocator's, SDL's) then start alike for every block. False when the child
// could not be made, died or sent less; its stderr is the caller's.
[[nodiscard]] bool InChildProcess(void* out, std::size_t size,
                                  const std::function<void(void* out)>& body);

// The same for a plain struct.
template <class Result, class Body>
[[nodiscard]] bool InChild(Result& out, Body&& body) {
  return InChildProcess(&out, sizeof out,
                        [&body](void* into) { body(*static_cast<Result*>(into)); });
}

// Minor page faults so far (getrusage's ru_minflt) of RUSAGE_SELF or
// RUSAGE_THREAD.
[[nodiscard]] long MinorFaults(int who);

// The CPU time every thread of this process but the calling one has used so
// far, in seconds, and the user and system parts of it in the kernel's
// ticks (/proc/self/task/*/stat, 100 a second): what the renderer's own
// threads spend while the main thread waits on them.
struct OtherThreads {
  double Seconds = 0;
  double UserTicks = 0;
  double SystemTicks = 0;
  int Count = 0;
};
[[nodiscard]] OtherThreads OtherThreadsCpu();

}  // namespace bench
