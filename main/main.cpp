#include "main/main.hpp"

#include <csignal>
#include <memory>

#include "game/game.hpp"
#include "sapling/core/log.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace app {

namespace core = sapling::core;

void RunFrame(sapling::node::Node& root, sapling::rendering::Renderer2D& renderer,
              sapling::input::InputHandler& input) {
  if (const sapling::FrameResult result = sapling::RunFrame(root, renderer, input)) {
    core::Fatal(result.Message());
  }
}

#if defined(__EMSCRIPTEN__)
namespace {

struct LoopObjects {
  sapling::node::Node& root;
  sapling::rendering::Renderer2D& renderer;
  sapling::input::InputHandler& input;
};

}  // namespace

// A loop that never yields would hang the page: the browser calls each turn
// from its frame callback instead, and the turn is the same RunFrame.
void RunFrameLoop(sapling::node::Node& root, sapling::rendering::Renderer2D& renderer,
                  sapling::input::InputHandler& input) {
  static LoopObjects objects{root, renderer, input};
  emscripten_set_main_loop_arg(
      [](void* arg) {
        auto* const o = static_cast<LoopObjects*>(arg);
        RunFrame(o->root, o->renderer, o->input);
      },
      &objects, 0, 1);
  __builtin_unreachable();  // simulating the infinite loop, the call never comes back
}
#else
void RunFrameLoop(sapling::node::Node& root, sapling::rendering::Renderer2D& renderer,
                  sapling::input::InputHandler& input) {
  for (;;) {
    RunFrame(root, renderer, input);
  }
}
#endif

int Main() {
  // Before anything opens a descriptor: started with standard error closed,
  // the display connection would take its place and log lines would be
  // written into it. With no /dev/null to fill it there is nowhere to say so.
  if (!core::EnsureStandardStreams()) {
    return 1;
  }
#if !defined(__EMSCRIPTEN__)
  // A log line written to a pipe nobody reads fails like any other write
  // (and is dropped) instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif

  const std::shared_ptr<sapling::rendering::Renderer2D> renderer =
      sapling::sdl::NewSdlRenderer2D(sapling::sdl::SdlRenderer2DInput{
          "Sample Game",
          1280,
          720,
          false,
      });
  if (!renderer) {
    return 1;  // the reason has been logged
  }
  // Runs only if Main is left by unwinding; the fatal ends skip it.
  struct DestroyOnExit {
    sapling::rendering::Renderer2D& renderer;
    ~DestroyOnExit() { renderer.Destroy(); }
  } destroyOnExit{*renderer};

  const std::shared_ptr<sapling::input::InputHandler> input = sapling::sdl::NewSdlInputHandler();

  const auto root = sapling::node::NewNode();
  root->Name = "Root";

  game::Run(root, renderer, input);

  RunFrameLoop(*root, *renderer, *input);
}

}  // namespace app
