// The arena's sheet as the game meets it: written as the build writes it (a
// PNG) and as the browser build writes it (a 32-bit bitmap), each loaded
// through the framework's loader in a real window, drawn over a color and
// read back: every pixel of the drawing, alpha included, arrives.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sapling/sapling.hpp"
#include "sheet.hpp"
#include "sheet_art.hpp"

namespace {

namespace sdl = sapling::sdl;
namespace sheet = arena::sheet;

// Draws the sheet in memory, saves it in one of two image formats, loads that file as a texture
// and draws it over a solid color, then compares the pixels read back with a blend computed from
// the original bytes. The background is opaque and differs in each channel, so lost alpha or
// swapped channels show up as wrong colors. The same test body runs once per Format.
constexpr sapling::rendering::Color kUnder{40, 80, 120, 255};

struct Format {
  // Does two jobs: it picks the encoder in the test body and becomes the suffix of the test's
  // name.
  const char* name;
  const char* file;
};

class ArenaSheetTest : public testing::TestWithParam<Format> {};

TEST_P(ArenaSheetTest, EveryPixelArrivesWithItsAlpha) {
  std::vector<std::uint8_t> art = sheet::DrawSheet();
  ASSERT_EQ(art.size(), static_cast<std::size_t>(sheet::kWidth * sheet::kHeight * 4));
  // The process id keeps test processes running side by side out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("arena-sheet-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / GetParam().file).string();
  // The surface uses art's memory without copying it, so art must stay alive and unresized until
  // the surface is freed. The pitch is four bytes per pixel with no row padding.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      art.data(), sheet::kWidth, sheet::kHeight, 32, sheet::kWidth * 4, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(surface, nullptr) << SDL_GetError();
  const bool bitmap = std::string(GetParam().name) == "Bitmap";
  const int saved =
      bitmap ? SDL_SaveBMP(surface, path.c_str()) : IMG_SavePNG(surface, path.c_str());
  SDL_FreeSurface(surface);
  ASSERT_EQ(saved, 0) << SDL_GetError();

  auto renderer = sdl::NewSdlRenderer2D({"arena sheet " + std::to_string(::getpid()),
                                         sheet::kWidth + 16, sheet::kHeight + 16, false});
  ASSERT_NE(renderer, nullptr);
  auto texture = sdl::NewSdlTexture2D(renderer, path);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetRect().W, sheet::kWidth);
  EXPECT_EQ(texture->GetRect().H, sheet::kHeight);
  ASSERT_FALSE(renderer->SetClearColor(kUnder));
  ASSERT_FALSE(renderer->Draw());  // presents, and clears the next frame to kUnder
  ASSERT_FALSE(renderer->DrawTexture2D({texture.get(), texture->GetRect(), {0, 0}, 0}));
  std::vector<std::uint8_t> shown(art.size());
  const SDL_Rect area{0, 0, sheet::kWidth, sheet::kHeight};
  // Read before the next Draw, because SDL does not promise the back buffer's contents after a
  // present.
  ASSERT_EQ(SDL_RenderReadPixels(renderer->GetRenderer(), &area, SDL_PIXELFORMAT_RGBA32,
                                 shown.data(), sheet::kWidth * 4),
            0)
      << SDL_GetError();
  ASSERT_FALSE(renderer->Draw());

  int wrong = 0;
  int translucent = 0;
  for (int y = 0; y < sheet::kHeight; ++y) {
    for (int x = 0; x < sheet::kWidth; ++x) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * sheet::kWidth + static_cast<std::size_t>(x)) * 4;
      const int a = art[at + 3];
      translucent += (a > 0 && a < 255) ? 1 : 0;
      const int under[3] = {kUnder.R, kUnder.G, kUnder.B};
      for (int c = 0; c < 3; ++c) {
        // Source-over blending in whole numbers; the 127 rounds to nearest. For a drawn value of 0
        // at alpha 64 over 40: 40 * 191 = 7640, plus 127 is 7767, and 7767 / 255 gives 30, where
        // plain truncation would give 29.
        const int expected = (art[at + c] * a + under[c] * (255 - a) + 127) / 255;
        // Differences of up to 2 pass as rounding in the renderer. Each larger one is counted, but
        // only the first five are printed.
        if (std::abs(shown[at + c] - expected) > 2 && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": shown "
                        << int{shown[at + c]} << ", drawn " << int{art[at + c]} << " at alpha " << a
                        << ", expected " << expected;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Guards the test itself: a sheet with only clear or solid pixels would not exercise partial
  // alpha.
  EXPECT_GT(translucent, 500) << "the sheet has its half-clear shadow and flashes";
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArenaSheetTest,
                         testing::Values(Format{"Png", "arena.png"}, Format{"Bitmap", "arena.bmp"}),
                         [](const testing::TestParamInfo<Format>& testCase) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must be unique.
                           return testCase.param.name;
                         });

}  // namespace
