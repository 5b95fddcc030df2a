// Draws a few labels (sizes, colors, alignment and wrapping, a joined
// script, a pixel font, text under a zoomed camera and on a screen layer)
// and writes the frame as a PPM file: the README's picture of labels
// (scripts/screenshot.py runs it under a virtual display).
//
//   label_gallery <out.ppm>

#include <SDL2/SDL.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "sapling/node/camera2d.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"

namespace node = sapling::node;
namespace text = sapling::text;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: label_gallery <out.ppm>\n");
    return 2;
  }
  constexpr int kWidth = 900;
  constexpr int kHeight = 300;
  auto renderer = sapling::sdl::NewSdlRenderer2D({"label gallery", kWidth, kHeight, false});
  if (!renderer) {
    return 1;
  }
  auto root = node::NewNode();
  // The world is zoomed 2x: its labels are rasterised at twice their size.
  auto camera = node::NewCamera2D(renderer, sapling::rendering::NewStandardCamera());
  camera->Zoom = 2;
  root->AddChild(camera);
  if (camera->Enable()) {
    return 1;
  }
  auto hud = node::NewScreenLayer();
  root->AddChild(hud);
  const auto add = [](const std::shared_ptr<node::Node>& parent, const char* s, double x, double y,
                      double size, sapling::rendering::Color tint) {
    auto label = node::NewLabel(s);
    label->Position = {x, y};
    label->Size = size;
    label->Tint = tint;
    parent->AddChild(label);
    return label;
  };
  add(hud, "Score 012345", 16, 12, 32, {255, 230, 120, 255});
  add(hud, "Lives 3", 16, 52, 18, {255, 255, 255, 160});
  // "Hello world" in Arabic, shaped and joined.
  add(hud,
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 "
      "\xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85",
      16, 84, 30, {140, 220, 255, 255});
  auto wrapped = add(hud, "Centered text wraps at spaces inside a box 220 pixels wide.", 300, 12,
                     18, {200, 255, 200, 255});
  wrapped->WrapWidth = 220;
  wrapped->Align = text::TextAlign::Center;
  auto right = add(hud, "right\naligned\nlines", 300, 120, 16, {255, 180, 220, 255});
  right->Align = text::TextAlign::Right;
  right->WrapWidth = 220;
  // A pixel font is rasterised at its own size and zoomed with nearest pixels.
  auto pixel = add(root, "Pixel font, zoom 2x", 8, 85, 12, {255, 120, 90, 255});
  pixel->PixelFont = true;
  add(root, "zoom 2x, sharp", 280, 90, 14, {255, 255, 255, 255});
  auto turned = add(root, "turned", 390, 20, 10, {180, 180, 255, 255});
  turned->Rotation = 20;

  if (renderer->SetClearColor({40, 44, 52, 255}) || renderer->Draw()) {
    return 1;
  }
  if (root->Update() || root->Draw(*renderer)) {
    return 1;
  }
  std::vector<Uint8> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
  if (SDL_RenderReadPixels(renderer->GetRenderer(), nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                           kWidth * 3) != 0) {
    std::fprintf(stderr, "%s\n", SDL_GetError());
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    return 1;
  }
  std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
  const bool written = std::fwrite(rgb.data(), 1, rgb.size(), out) == rgb.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
