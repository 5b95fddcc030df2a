// A small game for the storm test: a window, the frame loop and the SDL input
// handler, with what a driver needs to watch it from outside. On standard
// output it writes "frames N keys K held H" about every 50 ms (K: the key
// events its pumps have handed out so far; H: the keys SDL has down now), "escape N" each time
// Escape is just pressed (N: the count of Escapes so far) and "quit" when the frame loop reports a
// quit, then exits with 0; any other failure exits with 1.
//
//   storm_probe

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "sapling/frame_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/shape2d.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"

namespace node = sapling::node;
namespace sdl = sapling::sdl;

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "storm_probe: %s\n", SDL_GetError());
    return 1;
  }
  auto renderer = sdl::NewSdlRenderer2D({"Storm Probe", 320, 240, false});
  auto input = sdl::NewSdlInputHandler();
  if (!renderer || !input) {
    return 1;
  }
  auto root = node::NewNode();
  // Something that moves, so the window's picture changes with each frame.
  auto block = node::NewRectShape2D({40, 40}, {200, 220, 90, 255});
  root->AddChild(block);

  long long keys = 0;
  renderer->AddEventHandler([&keys](const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
      ++keys;
    }
  });

  using Clock = std::chrono::steady_clock;
  Clock::time_point lastReport = Clock::now();
  long long frames = 0;
  int escapes = 0;
  for (;;) {
    const sapling::FrameResult result = sapling::RunFrame(*root, *renderer, *input);
    if (result.IsQuit()) {
      std::printf("quit\n");
      std::fflush(stdout);
      return 0;
    }
    if (result) {
      std::fprintf(stderr, "storm_probe: %s\n", result.Message().c_str());
      return 1;
    }
    ++frames;
    block->Position = {static_cast<double>(frames % 280), 100};
    if (input->IsKeyJustPressed(sdl::SCANCODE_ESCAPE)) {
      std::printf("escape %d\n", ++escapes);
      std::fflush(stdout);
    }
    const Clock::time_point now = Clock::now();
    if (now - lastReport >= std::chrono::milliseconds(50)) {
      lastReport = now;
      int numKeys = 0;
      const Uint8* const state = SDL_GetKeyboardState(&numKeys);
      int held = 0;
      for (int k = 0; k < numKeys; ++k) {
        held += state[k] != 0 ? 1 : 0;
      }
      std::printf("frames %lld keys %lld held %d\n", frames, keys, held);
      std::fflush(stdout);
    }
  }
}
