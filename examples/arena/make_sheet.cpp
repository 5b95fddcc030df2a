// Writes the arena's sprite sheet (sheet_art.cpp) as a PNG, at build time. A
// name ending in .bmp gets a 32-bit bitmap with the same alpha instead.
//
//   arena_sheet OUT.png|OUT.bmp

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "sheet.hpp"
#include "sheet_art.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: arena_sheet OUT.png|OUT.bmp\n");
    return 2;
  }
  namespace sheet = arena::sheet;
  std::vector<std::uint8_t> pixels = sheet::DrawSheet();
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      pixels.data(), sheet::kWidth, sheet::kHeight, 32, sheet::kWidth * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    std::fprintf(stderr, "arena_sheet: %s\n", SDL_GetError());
    return 1;
  }
  const std::string_view out = argv[1];
  const bool bitmap = out.size() >= 4 && out.substr(out.size() - 4) == ".bmp";
  const int saved = bitmap ? SDL_SaveBMP(surface, argv[1]) : IMG_SavePNG(surface, argv[1]);
  if (saved != 0) {
    std::fprintf(stderr, "arena_sheet: could not write %s: %s\n", argv[1], SDL_GetError());
  }
  SDL_FreeSurface(surface);
  SDL_Quit();
  return saved == 0 ? 0 : 1;
}
