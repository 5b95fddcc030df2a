// A page for the browser test of the two loops: the entry's frame loop and
// GameLoop::Run. The first argument picks what happens (Module.arguments):
//   fatal        the entry's loop; an update callback fails in frame 20
//   stop         GameLoop; Stop in frame 20; OnEnd reports
//   fail         GameLoop; an update callback fails in frame 10; no OnEnd
//   stop-first   GameLoop; Stop before Run
// Each draws a white square, so a frame shown is a frame that ran.
#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "main/main.hpp"
#include "sapling/core/log.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"

using sapling::core::Error;
using sapling::core::NoError;

namespace {

int framesRun = 0;

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto renderer = sapling::sdl::NewSdlRenderer2D({"Loop", 320, 240, false});
  if (!renderer) {
    return 1;
  }
  const auto input = sapling::sdl::NewSdlInputHandler();
  const auto root = sapling::node::NewNode();
  root->Name = "Root";
  root->OnDraw2D([](sapling::rendering::Renderer2D& r) -> Error {
    SDL_Renderer* const sdl = static_cast<sapling::sdl::SdlRenderer2D&>(r).GetRenderer();
    const SDL_Rect square{10, 10, 50, 50};
    SDL_SetRenderDrawColor(sdl, 255, 255, 255, 255);
    SDL_RenderFillRect(sdl, &square);
    SDL_SetRenderDrawColor(sdl, 0, 0, 0, 255);
    return NoError();
  });

  if (mode == "fatal") {
    root->OnUpdate(
        []() -> Error { return ++framesRun == 20 ? Error("boom in frame 20") : NoError(); });
    app::RunFrameLoop(*root, *renderer, *input);
  }

  sapling::GameLoopOptions options;
  // A local of main: it must still be there when the browser's frames end.
  std::string endedIn = "main's frame";
  sapling::GameLoop* self = nullptr;
  if (mode != "fail") {
    options.OnEnd = [&endedIn, &self](const sapling::FrameResult& end) {
      sapling::core::Log("OnEnd: failed " + std::to_string(end.Failed()) + ", frame " +
                         std::to_string(self->Time().Frame) + ", in " + endedIn);
    };
  }
  sapling::GameLoop loop(*root, *renderer, *input, options);
  self = &loop;
  root->OnUpdate([&loop, mode]() -> Error {
    ++framesRun;
    if (mode == "stop" && framesRun == 20) {
      loop.Stop();
    }
    return mode == "fail" && framesRun == 10 ? Error("broke in frame 10") : NoError();
  });
  if (mode == "stop-first") {
    loop.Stop();
  }
  const sapling::FrameResult end = loop.Run();
  sapling::core::Log("Run returned: " + end.Message());
  return 0;
}
