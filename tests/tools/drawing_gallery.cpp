// Draws the gopher once per drawing field, in a row of cells on a gray clear
// color, and writes the frame as a PPM file: the README's picture of the
// fields (scripts/screenshot.py runs it under a virtual display).
//
//   drawing_gallery <gopher.bmp> <out.ppm>

#include <SDL2/SDL.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"

namespace node = sapling::node;
namespace rendering = sapling::rendering;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drawing_gallery <gopher.bmp> <out.ppm>\n");
    return 2;
  }
  constexpr int kCell = 120;
  constexpr int kCells = 9;
  constexpr int kWidth = kCell * kCells;
  constexpr int kHeight = kCell;
  auto renderer = sapling::sdl::NewSdlRenderer2D({"drawing gallery", kWidth, kHeight, false});
  if (!renderer) {
    return 1;
  }
  auto texture = sapling::sdl::NewSdlTexture2D(renderer, argv[1]);
  if (!texture) {
    return 1;
  }
  // Each cell: the gopher (160x160) at half scale about its center, then
  // one more field.
  const std::vector<std::function<void(node::Sprite2D&)>> cells = {
      [](node::Sprite2D&) {},  // defaults (scaled)
      [](node::Sprite2D& s) {
        s.Region = {0, 0, 160, 90};
      },                                           // Region
      [](node::Sprite2D& s) { s.Rotation = 30; },  // Origin + rotation
      [](node::Sprite2D& s) {
        s.Scale = {0.7, 0.35};
      },                                          // Scale
      [](node::Sprite2D& s) { s.FlipH = true; },  // FlipH
      [](node::Sprite2D& s) { s.FlipV = true; },  // FlipV
      [](node::Sprite2D& s) {
        s.Tint = {255, 120, 120, 255};
      },  // Tint
      [](node::Sprite2D& s) {
        s.Tint = {255, 255, 255, 90};
      },                                                               // Tint.A
      [](node::Sprite2D& s) { s.Blend = rendering::BlendMode::Add; },  // Add
  };
  if (renderer->SetClearColor({70, 80, 90, 255}) || renderer->Draw()) {
    return 1;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->Origin = sapling::core::Vector2{80, 80};
    sprite->Scale = {0.6, 0.6};
    sprite->Position = {static_cast<double>(i) * kCell + kCell / 2.0, kCell / 2.0};
    cells[i](*sprite);
    if (sprite->Draw(*renderer)) {
      return 1;
    }
  }
  std::vector<Uint8> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  if (SDL_RenderReadPixels(renderer->GetRenderer(), nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                           kWidth * 3) != 0) {
    std::fprintf(stderr, "%s\n", SDL_GetError());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    return 1;
  }
  std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
