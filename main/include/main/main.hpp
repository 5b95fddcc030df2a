#pragma once

#include "sapling/input/input_handler.hpp"
#include "sapling/node/node.hpp"
#include "sapling/rendering/render2d.hpp"

// The program's entry and its frame loop. (`main` itself can't name a
// namespace beside the `main` function, hence `app`.)
namespace app {

// One turn of the frame loop (sapling::RunFrame): update pass, input, event
// pump, draw pass, present. The first error ends the process with its fatal
// line ("Update: ", "Input Update: ", "Renderer Update: ", "Draw: ",
// "Renderer Draw: ").
void RunFrame(sapling::node::Node& root, sapling::rendering::Renderer2D& renderer,
              sapling::input::InputHandler& input);

// Turns of RunFrame, forever; the process ends only through a fatal line.
[[noreturn]] void RunFrameLoop(sapling::node::Node& root, sapling::rendering::Renderer2D& renderer,
                               sapling::input::InputHandler& input);

// Fills closed standard streams and ignores SIGPIPE, makes the window, the
// keyboard tracker and the root, installs the sample scene and runs the frame
// loop. Returns 1 only when the window (or a closed standard stream) can't be
// made.
int Main();

}  // namespace app
