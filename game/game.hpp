#pragma once

#include <memory>

#include "sapling/input/input_handler.hpp"
#include "sapling/node/node.hpp"
#include "sapling/rendering/render2d.hpp"

namespace game {

// Builds the sample scene under `root`: a camera node, a controller and the
// sprite "Gopher" from gopher.bmp, attached in that order. W/A/S/D move the
// sprite, it turns by itself, releasing Space reverses the turning, Escape
// pauses and resumes it and P removes it.
void Run(const std::shared_ptr<sapling::node::Node>& root,
         const std::shared_ptr<sapling::rendering::Renderer2D>& renderer,
         const std::shared_ptr<sapling::input::InputHandler>& inputHandler);

}  // namespace game
