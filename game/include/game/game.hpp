#pragma once

#include <memory>

#include "sapling/input/input_handler.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/render2d.hpp"

namespace game {

// Builds the sample scene under `root`: a camera node, a controller and the
// sprite "Gopher" from gopher.bmp, attached in that order. W/A/S/D move the
// sprite, it turns by itself, releasing Space reverses the turning, Escape
// pauses and resumes it and P removes it.
void Run(const std::shared_ptr<sapling::node::Node>& root,
         const std::shared_ptr<sapling::rendering::Renderer2D>& renderer,
         const std::shared_ptr<sapling::input::InputHandler>& inputHandler);

// The sprite's update callback: a Space release reverses the turning, W/A/S/D
// move the sprite by 0.02 per pass, then it turns (0.01 degrees per pass at
// first). `self` must be the sprite the callback is registered on: a shared
// pointer there would make the sprite own itself.
[[nodiscard]] sapling::node::UpdateCallback SpriteUpdate(
    sapling::node::Sprite2D* self, std::shared_ptr<sapling::input::InputHandler> inputHandler);

// The controller's update callback: Escape toggles the sprite between paused
// and following its parent, P frees it (again and again, harmlessly).
[[nodiscard]] sapling::node::UpdateCallback ControllerUpdate(
    std::shared_ptr<sapling::node::Sprite2D> sprite,
    std::shared_ptr<sapling::input::InputHandler> inputHandler);

}  // namespace game
