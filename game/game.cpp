/*
 * Builds a three-node scene and the callbacks that drive it by polling the input handler. Run only
 * sets the tree up; movement, turning, pausing and removal happen later, when the callbacks are
 * called. The sprite's callback changes the sprite it belongs to, while the controller's acts on
 * it from a separate node, so Escape can still be read while the sprite is paused.
 */
#include "game/game.hpp"

#include "sapling/core/error.hpp"
#include "sapling/core/log.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace game {

using sapling::core::Error;
using sapling::core::NoError;
namespace node = sapling::node;
namespace sdl = sapling::sdl;

node::UpdateCallback SpriteUpdate(node::Sprite2D* self,
                                  std::shared_ptr<sapling::input::InputHandler> inputHandler) {
  constexpr double speed = 0.02;
  // The turning speed lives in the closure and survives between calls, so the lambda must be
  // mutable.
  return [self, input = std::move(inputHandler), rotationSpeed = 0.01]() mutable -> Error {
    if (input->IsKeyJustReleased(sdl::SCANCODE_SPACE)) {
      rotationSpeed = -rotationSpeed;
    }
    // The four keys are tested separately: D with A cancels out, and D with S moves 0.02 along
    // both axes.
    if (input->IsKeyDown(sdl::SCANCODE_D)) {
      self->Position.X += speed;
    }
    if (input->IsKeyDown(sdl::SCANCODE_A)) {
      self->Position.X -= speed;
    }
    if (input->IsKeyDown(sdl::SCANCODE_S)) {
      self->Position.Y += speed;
    }
    if (input->IsKeyDown(sdl::SCANCODE_W)) {
      self->Position.Y -= speed;
    }
    self->Rotation += rotationSpeed;
    return NoError();
  };
}

node::UpdateCallback ControllerUpdate(std::shared_ptr<node::Sprite2D> sprite,
                                      std::shared_ptr<sapling::input::InputHandler> inputHandler) {
  return [sprite = std::move(sprite), input = std::move(inputHandler)]() -> Error {
    if (input->IsKeyJustPressed(sdl::SCANCODE_ESCAPE)) {
      sprite->SetProcessMode(sprite->IsProcessing() ? node::PausedProcessMode
                                                    : node::DefaultProcessMode);
    }
    // A failed Free is passed up as this update's error.
    if (input->IsKeyJustPressed(sdl::SCANCODE_P)) {
      if (auto err = sprite->Free()) {
        return err;
      }
    }
    return NoError();
  };
}

void Run(const std::shared_ptr<node::Node>& root,
         const std::shared_ptr<sapling::rendering::Renderer2D>& renderer,
         const std::shared_ptr<sapling::input::InputHandler>& inputHandler) {
  // A missing bitmap has been logged by the loader; the sprite then simply
  // draws nothing for itself.
  std::shared_ptr<sapling::rendering::Texture2D> texture =
      sdl::NewSdlTexture2D(renderer, "gopher.bmp");

  auto sprite = node::NewSprite2D(texture);
  sprite->Name = "Gopher";
  sprite->OnReady([]() -> Error {
    sapling::core::Log("Hello world!");
    return NoError();
  });

  // The sprite stores this callback, so it gets a raw pointer; the controller's holds a shared
  // one, which keeps the sprite alive after Free.
  sprite->OnUpdate(SpriteUpdate(sprite.get(), inputHandler));

  auto controller = node::NewNode();
  controller->Name = "Controller";
  // Its own mode keeps the controller from depending on its parent's.
  controller->SetProcessMode(node::ActiveProcessMode);
  controller->OnUpdate(ControllerUpdate(sprite, inputHandler));

  auto camera = node::NewCamera2D(renderer, sapling::rendering::NewStandardCamera());
  node::Camera2D* const cameraSelf = camera.get();
  camera->OnReady([cameraSelf]() -> Error { return cameraSelf->Enable(); });

  root->AddChild(camera);
  root->AddChild(controller);
  root->AddChild(sprite);
}

}  // namespace game
