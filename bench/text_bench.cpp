// Labels whose text changes every frame against sprites of glyph size, in
// a real window: 1,000 labels of 20 glyphs against 20,000 sprites, both
// drawn by the SDL backend and presented. Blocks of frames of the two
// alternate (ABBA) for several rounds; the figure is the median over rounds
// of the labels' frame time over the sprites'. The labels' frames are
// counted for allocations after a warm-up (its own counting operator new,
// so in a binary of its own).

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "sapling/text/font.hpp"
#include "support.hpp"

// Allocations through operator new are counted while `gCounting` is set.
#include "support/counting_new.hpp"
using counting_new::gAllocations;
using counting_new::gCounting;

namespace {

namespace node = sapling::node;
namespace sdl = sapling::sdl;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "text bench: %s: %s\n", what.c_str(), SDL_GetError());
  std::exit(1);
}

constexpr std::size_t kGlyphs = 20;

// The labels: 20 glyphs each ("Score 00000000 #123" and a letter), a new
// number every frame.
class Labels {
 public:
  Labels(const std::shared_ptr<sapling::text::Font>& font, std::size_t count)
      : root(node::NewNode()) {
    for (std::size_t i = 0; i < count; ++i) {
      auto label = node::NewLabel();
      label->Font = font;
      label->Size = 12;
      label->Text.reserve(32);
      label->Position = {static_cast<double>(i % 8) * 160, static_cast<double>(i / 8 % 48) * 15};
      root->AddChild(label);
      each.push_back(label);
    }
  }

  void Frame(sdl::SdlRenderer2D& renderer) {
    ++frameNo;
    for (std::size_t i = 0; i < each.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "Score %08d #%03zuX",
                    (frameNo * 7919 + static_cast<int>(i)) % 100000000, i % 1000);
      each[i]->Text.assign(buffer, kGlyphs);
    }
    if (root->Draw(renderer) || renderer.Draw()) {
      Die("label frame");
    }
  }

 private:
  std::shared_ptr<node::Node> root;
  std::vector<std::shared_ptr<node::Label>> each;
  char buffer[32] = {};
  int frameNo = 0;
};

// The sprites: as many as the labels have glyphs, each of a glyph's size.
std::shared_ptr<node::Node> NewGlyphSprites(const std::shared_ptr<sdl::SdlRenderer2D>& renderer,
                                            std::size_t count) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 7, 12, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    Die("surface");
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 255, 255, 255, 200));
  SDL_Texture* sdlTexture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  SDL_FreeSurface(surface);
  if (sdlTexture == nullptr) {
    Die("texture");
  }
  auto texture = std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), sdlTexture);
  auto sprites = node::NewNode();
  for (std::size_t i = 0; i < count; ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->Position = {static_cast<double>(i % 160) * 8, static_cast<double>(i / 160 % 60) * 12};
    sprites->AddChild(sprite);
  }
  return sprites;
}

// What the rounds measured: the labels' frame time over the sprites', per
// round, and the labels' allocations over the frames counted.
struct Measured {
  std::vector<double> ratios;
  std::size_t allocations = 0;
  int countedFrames = 0;
};

// Per round the labels, the sprites twice and the labels again (ABBA); the
// labels' first block is counted for allocations.
template <class LabelFrame, class SpriteFrame>
Measured MeasureRounds(int rounds, int framesPerBlock, LabelFrame&& labelFrame,
                       SpriteFrame&& spriteFrame) {
  Measured measured;
  for (int r = 0; r < rounds; ++r) {
    gAllocations = 0;
    gCounting = true;
    const double a1 = bench::TimeFrames(framesPerBlock, labelFrame);
    gCounting = false;
    measured.allocations += gAllocations;
    measured.countedFrames += framesPerBlock;
    const double b1 = bench::TimeFrames(framesPerBlock, spriteFrame);
    const double b2 = bench::TimeFrames(framesPerBlock, spriteFrame);
    const double a2 = bench::TimeFrames(framesPerBlock, labelFrame);
    measured.ratios.push_back((a1 + a2) / (b1 + b2));
  }
  return measured;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  if (!bench::ParseArgs(argc, argv, {bench::Flag("--smoke", smoke)}, "[--smoke]")) {
    return 2;
  }
  const std::size_t labelCount = smoke ? 100 : 1000;
  const std::shared_ptr<sdl::SdlRenderer2D> renderer =
      sdl::NewSdlRenderer2D(sdl::SdlRenderer2DInput{"Text bench", 1280, 720, false});
  if (!renderer) {
    Die("renderer");
  }
  const std::shared_ptr<sapling::text::Font> font = sapling::text::DefaultFont();
  if (!font) {
    Die("font");
  }
  Labels labels(font, labelCount);
  const auto labelFrame = [&] { labels.Frame(*renderer); };
  const auto sprites = NewGlyphSprites(renderer, labelCount * kGlyphs);
  const auto spriteFrame = [&] {
    if (sprites->Draw(*renderer) || renderer->Draw()) {
      Die("sprite frame");
    }
  };
  // Warm-up: every digit in the atlas, every buffer at its size.
  for (int f = 0; f < 20; ++f) {
    labelFrame();
    spriteFrame();
  }
  const std::uint64_t rasterisedAfterWarmUp = font->GetStats().GlyphsRasterised;
  const Measured measured = MeasureRounds(smoke ? 3 : 15, smoke ? 2 : 5, labelFrame, spriteFrame);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer->GetRenderer(), &info);
  std::fprintf(stderr, "text bench: %zu labels of %zu glyphs against %zu sprites, driver %s\n",
               labelCount, kGlyphs, labelCount * kGlyphs, info.name);
  std::printf("ratio labels_%zu_vs_sprites_%zu %.3f target 1.5\n", labelCount, labelCount * kGlyphs,
              bench::Median(measured.ratios));
  std::printf("count label_allocations_per_frame %.3f target 0\n",
              static_cast<double>(measured.allocations) / measured.countedFrames);
  std::printf(
      "count label_glyphs_rasterised_after_warm_up %llu target 0\n",
      static_cast<unsigned long long>(font->GetStats().GlyphsRasterised - rasterisedAfterWarmUp));
  return 0;
}
