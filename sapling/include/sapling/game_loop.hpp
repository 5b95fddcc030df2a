#pragma once

#include <functional>

#include "sapling/frame_loop.hpp"
#include "sapling/frame_time.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/node/node.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling {

struct GameLoopOptions {
  // Present in step with the display (Renderer2D::SetVSync). Off leaves
  // the renderer as it is.
  bool VSync = false;
  // Frames per second to pace to, sleeping out the rest of each frame; 0
  // (or anything not above 0) runs frames as fast as they go, and a rate
  // below FramePacer::kMinFps paces at that rate. A clock that steps back
  // starts a fresh schedule, as a stall does: no frame sleeps longer than
  // FramePacer::kResyncPeriods periods.
  double TargetFps = 0;
  // The longest step FrameTime::Delta reports, in seconds.
  double MaxDelta = FrameClock::kDefaultMaxDelta;
  // Where the loop reads the time and how it waits for a deadline; unset
  // means the monotonic clock and a sleep to that absolute time. Tests put a
  // clock of their own here. Now alone paces by that clock: each frame sleeps
  // the time its deadline is still ahead on it, whatever its offset from the
  // monotonic clock. SleepUntil is handed deadlines on the clock the loop
  // reads (Now's, or the monotonic one).
  std::function<LoopClock::time_point()> Now = nullptr;
  std::function<void(LoopClock::time_point)> SleepUntil = nullptr;
  // In the browser Run hands the frames to the page and returns to no one:
  // this is called once, with what Run would have returned, when the frames
  // end. Unset, a failure other than a quit is logged. Unused elsewhere.
  std::function<void(const FrameResult&)> OnEnd = nullptr;
};

// The frame loop of a game: RunFrame over and over, with the frame clock
// ticked before each frame and the pacing after it.
//
//   sapling::GameLoop loop(*root, *renderer, *input, {.VSync = true});
//   const sapling::FrameTime& time = loop.Time();   // read it in callbacks
//   ...
//   const sapling::FrameResult end = loop.Run();
//   return end.IsQuit() ? 0 : 1;
//
// In the browser (an emscripten build) a loop that blocks would hang the
// page, so Run gives each frame to the browser's frame callback instead: the
// same Step per frame, timed by the browser to the display. There Run never
// returns to its caller (whose locals stay alive); the end goes to OnEnd.
// VSync is then what the browser does anyway and is not asked for, and
// TargetFps, Now's pacing and SleepUntil do not apply: the browser decides
// when the next frame runs. One loop per page runs at a time.
//
// Each frame's FrameTime::Delta is also what core::FrameDelta() answers
// during that frame, so animations advance on the loop's clock; when Run or
// Step returns, the value it found is back.
//
// The loop keeps references to root, renderer and input: they must outlive it.
class GameLoop {
 public:
  GameLoop(node::Node& root, rendering::Renderer2D& renderer, input::InputHandler& input,
           GameLoopOptions options = {});

  // Runs frames until one fails or Stop is called, and returns the failure
  // with its step (IsQuit() when the window was closed), or no failure after
  // Stop. Asking for VSync on a renderer that refuses it (one without vsync
  // answers with an error) fails before the first frame with Step None.
  FrameResult Run();

  // Ends Run once the current frame is done; for callbacks and their keys.
  void Stop() noexcept { stopRequested = true; }

  // One frame on its own: the clock ticks (and its delta is published for
  // the frame), then RunFrame's five steps, and its result comes back. No
  // pacing and no VSync request: for a caller that times the frames itself
  // (the browser's frame callback, a host's loop).
  FrameResult Step();

  // The current frame's time, valid from the first frame on.
  [[nodiscard]] const FrameTime& Time() const noexcept { return clock.Time(); }
  // How many times a stall or a clock stepping back made the frame cap start
  // a fresh schedule.
  [[nodiscard]] std::uint64_t Resyncs() const noexcept { return pacer.Resyncs(); }

 private:
  [[nodiscard]] LoopClock::time_point now() const;
  // Waits for `wake`, a deadline the pacer gave for a frame done at `done`.
  void sleepUntil(LoopClock::time_point wake, LoopClock::time_point done) const;
  // The browser's frame callback (game_loop_web.cpp).
  void browserFrame();

  node::Node& root;
  rendering::Renderer2D& renderer;
  input::InputHandler& input;
  GameLoopOptions options;
  FrameClock clock;
  FramePacer pacer;
  bool stopRequested = false;
};

}  // namespace sapling
