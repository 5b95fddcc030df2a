// GameLoop::Run in the browser: each frame is one call from the browser's
// frame callback, so the page stays responsive and frames follow the display.
#include <emscripten.h>

#include "sapling/core/log.hpp"
#include "sapling/game_loop.hpp"

namespace sapling {

void GameLoop::browserFrame() {
  const FrameResult result = Step();
  if (!result.Failed() && !stopRequested) {
    return;
  }
  emscripten_cancel_main_loop();
  stopRequested = false;
  if (options.OnEnd) {
    options.OnEnd(result);
  } else if (result.Failed() && !result.IsQuit()) {
    core::Log(result.Message());
  }
}

FrameResult GameLoop::Run() {
  if (stopRequested) {  // as the native loop: Stop before Run runs no frame
    stopRequested = false;
    if (options.OnEnd) {
      options.OnEnd(FrameResult{});
    }
    return FrameResult{};
  }
  // 0 fps: the browser's animation frames. Simulating the infinite loop
  // leaves this function without unwinding, so the caller's locals live on.
  emscripten_set_main_loop_arg([](void* loop) { static_cast<GameLoop*>(loop)->browserFrame(); },
                               this, 0, 1);
  return FrameResult{};  // not reached
}

}  // namespace sapling
