#include "sapling/game_loop.hpp"

#include <cerrno>
#include <ctime>
#include <thread>
#include <utility>

#include "sapling/core/frame_delta.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling {

namespace {

// To an absolute time of the monotonic clock: a late wake-up in one frame
// then never pushes the later deadlines back.
[[maybe_unused]] void SleepUntilDeadline(LoopClock::time_point deadline) {
#if defined(__linux__)
  // libstdc++'s steady_clock is CLOCK_MONOTONIC, so its time points are that clock's.
  const auto since = deadline.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec ts{};
  ts.tv_sec = static_cast<std::time_t>(secs.count());
  ts.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
#else
  std::this_thread::sleep_until(deadline);
#endif
}

// Puts back the frame delta it found, however the frame or the loop is left,
// so a tree driven without the loop afterwards is on its fixed step again.
class FrameDeltaRestore {
 public:
  FrameDeltaRestore() noexcept : saved(core::FrameDelta()) {}
  FrameDeltaRestore(const FrameDeltaRestore&) = delete;
  FrameDeltaRestore& operator=(const FrameDeltaRestore&) = delete;
  ~FrameDeltaRestore() { core::PublishFrameDelta(saved); }

 private:
  double saved;
};

}  // namespace

GameLoop::GameLoop(node::Node& rootIn, rendering::Renderer2D& rendererIn,
                   input::InputHandler& inputIn, GameLoopOptions optionsIn)
    : root(rootIn),
      renderer(rendererIn),
      input(inputIn),
      options(std::move(optionsIn)),
      clock(this->options.MaxDelta),
      pacer(this->options.TargetFps) {}

LoopClock::time_point GameLoop::now() const {
  return options.Now ? options.Now() : LoopClock::now();
}

void GameLoop::sleepUntil(LoopClock::time_point wake, LoopClock::time_point done) const {
  if (options.SleepUntil) {
    options.SleepUntil(wake);
  } else if (options.Now) {
    // The deadline is on the game's clock, which may be offset from the
    // monotonic one: sleep the time left on that clock, measured there.
    SleepUntilDeadline(LoopClock::now() + (wake - done));
  } else {
    SleepUntilDeadline(wake);
  }
}

FrameResult GameLoop::Step() {
  const FrameDeltaRestore restore;
  clock.Tick(now());
  core::PublishFrameDelta(clock.Time().Delta);
  return RunFrame(root, renderer, input);
}

// The browser's Run is in game_loop_web.cpp: a loop here would hang the page.
#if !defined(__EMSCRIPTEN__)
FrameResult GameLoop::Run() {
  if (options.VSync) {
    if (auto err = renderer.SetVSync(true)) {
      return FrameResult{FrameStep::None, core::Error("Failed to set vsync: " + err.Message())};
    }
  }

  const FrameDeltaRestore restore;
  FrameResult result;
  pacer.Start(now());
  while (!stopRequested) {
    clock.Tick(now());
    // What animations advance by in this frame's update pass.
    core::PublishFrameDelta(clock.Time().Delta);
    result = RunFrame(root, renderer, input);
    if (result.Failed() || stopRequested) {
      break;
    }
    const LoopClock::time_point done = now();
    if (const auto wake = pacer.FrameDone(done)) {
      sleepUntil(*wake, done);
    }
  }
  stopRequested = false;
  return result;
}

#endif

}  // namespace sapling
