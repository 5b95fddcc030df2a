// A page for the browser test of the logical screen: a white 320x180 scene
// on a 400x300 canvas, scaled by the mode named in the first argument
// (Module.arguments: "fit" or "integer"), with blue bars. Each click logs
// where it landed: "click world X Y screen X Y in view 0|1".
#include <SDL2/SDL.h>

#include <memory>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/core/log.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/scaling.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

using sapling::core::Error;
using sapling::core::NoError;

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "fit";
  const auto renderer = sapling::sdl::NewSdlRenderer2D({"Logical", 400, 300, false});
  if (!renderer) {
    return 1;
  }
  if (const Error err =
          renderer->SetLogicalSize(320, 180,
                                   mode == "integer" ? sapling::rendering::ScaleMode::Integer
                                                     : sapling::rendering::ScaleMode::Fit)) {
    sapling::core::Log("SetLogicalSize: " + err.Message());
    return 1;
  }
  renderer->SetBarColor({0, 0, 255, 255});
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 320, 180, 32, SDL_PIXELFORMAT_RGB888);
  if (surface == nullptr) {
    return 1;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
  SDL_Texture* const white = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  SDL_FreeSurface(surface);
  if (white == nullptr) {
    return 1;
  }
  const auto texture = std::make_shared<sapling::sdl::SdlTexture2D>(renderer->GetContext(), white);
  const auto input = sapling::sdl::NewSdlEventInputHandler(renderer);
  const auto root = sapling::node::NewNode();
  root->AddChild(sapling::node::NewSprite2D(texture));
  root->OnUpdate([&input]() -> Error {
    if (input->IsMouseButtonJustPressed(sapling::sdl::MOUSE_BUTTON_LEFT)) {
      const sapling::core::Vector2 world = input->GetMouseWorldPosition();
      const sapling::core::Vector2 screen = input->GetMouseScreenPosition();
      sapling::core::Log("click world " + std::to_string(world.X) + " " + std::to_string(world.Y) +
                         " screen " + std::to_string(screen.X) + " " + std::to_string(screen.Y) +
                         " in view " + std::to_string(static_cast<int>(input->IsMouseInView())));
    }
    return NoError();
  });
  sapling::GameLoop loop(*root, *renderer, *input);
  static_cast<void>(loop.Run());
  return 0;
}
