// The real frame loop against a raw SDL2 loop. Ours is sapling::RunFrame over a
// scene of N sprites with the sample sprite's callback, drawn by the SDL
// backend into a window opened as the entry opens it; the raw loop does the
// same game logic, event pump, texture copies and present with plain SDL
// calls on that window's renderer and texture, with no framework in between.
// Blocks of frames of the two alternate (ABBA) for several rounds, and the
// figure is the median over rounds of our frame time over the raw one.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support.hpp"

namespace {

namespace node = sapling::node;
namespace sdl = sapling::sdl;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "frame bench: %s: %s\n", what.c_str(), SDL_GetError());
  std::exit(1);
}

// The raw loop's world: what the sample sprite's callback keeps per sprite.
struct RawSprite {
  double x;
  double y;
  double rotation;
  double rotationSpeed;
};

class RawLoop {
 public:
  // The same window, SDL renderer and texture as ours: two windows would
  // differ in place and stacking, which shows up in the frame times.
  RawLoop(SDL_Renderer* sdlRenderer, SDL_Texture* sdlTexture)
      : renderer(sdlRenderer), texture(sdlTexture) {
    if (SDL_QueryTexture(texture, nullptr, nullptr, &width, &height) < 0) {
      Die("raw texture");
    }
  }

  void Reset(std::size_t n) {
    sprites.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const auto p = bench::SpritePosition(i);
      sprites.push_back(RawSprite{p.X, p.Y, 0, 0.01});
    }
  }

  void Frame() {
    // Update: the sample sprite's logic, written out.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    const bool spaceReleased = keys[SDL_SCANCODE_SPACE] == 0 && last[SDL_SCANCODE_SPACE] == 1;
    for (RawSprite& s : sprites) {
      if (spaceReleased) {
        s.rotationSpeed = -s.rotationSpeed;
      }
      if (keys[SDL_SCANCODE_D] == 1) {
        s.x += 0.02;
      }
      if (keys[SDL_SCANCODE_A] == 1) {
        s.x -= 0.02;
      }
      if (keys[SDL_SCANCODE_S] == 1) {
        s.y += 0.02;
      }
      if (keys[SDL_SCANCODE_W] == 1) {
        s.y -= 0.02;
      }
      s.rotation += s.rotationSpeed;
    }
    std::memcpy(last.data(), keys, last.size());
    // Events.
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) {
        Die("quit");
      }
    }
    // Draw.
    const SDL_Rect src{0, 0, width, height};
    const SDL_Point pivot{width / 2, height / 2};
    for (const RawSprite& s : sprites) {
      const SDL_Rect dst{static_cast<int>(s.x), static_cast<int>(s.y), width, height};
      if (SDL_RenderCopyEx(renderer, texture, &src, &dst, s.rotation, &pivot, SDL_FLIP_NONE) < 0) {
        Die("raw copy");
      }
    }
    // Present.
    SDL_RenderPresent(renderer);
    if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) < 0 || SDL_RenderClear(renderer) < 0) {
      Die("raw clear");
    }
  }

  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  std::vector<RawSprite> sprites;
  std::array<Uint8, SDL_NUM_SCANCODES> last{};
};

template <class Fn>
double TimeFrames(int frames, Fn&& frame) {
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    frame();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::string bmp = "gopher.bmp";
  std::vector<std::size_t> sizes{1, 1000, 10000};
  int rounds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strncmp(argv[i], "--bmp=", 6) == 0) {
      bmp = argv[i] + 6;
    } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
      sizes = {static_cast<std::size_t>(std::strtoull(argv[i] + 7, nullptr, 10))};
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "usage: %s [--smoke] [--bmp=PATH] [--size=N] [--rounds=R]\n", argv[0]);
      return 2;
    }
  }
  // Many short rounds: the median over them shrugs off a busy spell of the
  // machine that a few long ones would average in.
  if (rounds <= 0) {
    rounds = smoke ? 4 : 40;
  }
  const double blockSeconds = smoke ? 0.04 : 0.1;

  // Ours: the framework's own objects, as the entry makes them.
  const std::shared_ptr<sdl::SdlRenderer2D> renderer =
      sdl::NewSdlRenderer2D(sdl::SdlRenderer2DInput{"Sample Game", 1280, 720, false});
  if (!renderer) {
    Die("renderer");
  }
  const std::shared_ptr<sapling::input::InputHandler> input = sdl::NewSdlInputHandler();
  const std::shared_ptr<sapling::rendering::Texture2D> texture =
      sdl::NewSdlTexture2D(renderer, bmp);
  if (!texture) {
    Die("texture");
  }
  RawLoop raw(renderer->GetRenderer(), static_cast<sdl::SdlTexture2D&>(*texture).GetSdlTexture());
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer->GetRenderer(), &info) == 0) {
    std::fprintf(stderr, "frame bench: SDL render driver %s\n", info.name);
  }

  for (std::size_t n : sizes) {
    const auto root = node::NewNode();
    root->Name = "Root";
    for (std::size_t i = 0; i < n; ++i) {
      auto sprite = node::NewSprite2D(texture);
      sprite->Name = "Gopher";
      sprite->Position = bench::SpritePosition(i);
      sprite->OnUpdate(game::SpriteUpdate(sprite.get(), input));
      root->AddChild(std::move(sprite));
    }
    raw.Reset(n);
    auto ours = [&] {
      if (const sapling::FrameResult result = sapling::RunFrame(*root, *renderer, *input)) {
        std::fprintf(stderr, "frame bench: %s\n", result.Message().c_str());
        std::exit(1);
      }
    };
    auto rawFrame = [&] { raw.Frame(); };

    // Warm-up, which also sizes the blocks.
    TimeFrames(2, ours);
    TimeFrames(2, rawFrame);
    const double probe = TimeFrames(3, ours) / 3;
    const int frames = std::clamp(static_cast<int>(blockSeconds / std::max(probe, 1e-6)), 2, 2000);

    std::vector<double> ratios;
    double oursTotal = 0;
    double rawTotal = 0;
    for (int r = 0; r < rounds; ++r) {
      double a = 0;
      double b = 0;
      if (r % 2 == 0) {
        a = TimeFrames(frames, ours);
        b = TimeFrames(frames, rawFrame);
      } else {
        b = TimeFrames(frames, rawFrame);
        a = TimeFrames(frames, ours);
      }
      ratios.push_back(a / b);
      oursTotal += a;
      rawTotal += b;
    }
    const double framesDone = static_cast<double>(frames) * rounds;
    std::fprintf(stderr,
                 "frame bench: N=%zu, %d rounds of %d frames: ours %.1f fps, raw %.1f fps\n", n,
                 rounds, frames, framesDone / oursTotal, framesDone / rawTotal);
    std::printf("ratio frame_loop_%zu %.3f target 1.05\n", n, bench::Median(ratios));
    std::fflush(stdout);

    // The logical screen's cost: the same frame with a logical size equal to
    // the window (scale 1, no bars, the same pixels), against it without,
    // alternating. Only the largest size: the overhead is per draw.
    if (n == sizes.back()) {
      std::vector<double> logical;
      const auto timeLogical = [&](bool on) {
        if (renderer->SetLogicalSize(on ? 1280 : 0, on ? 720 : 0)) {
          Die("logical size");
        }
        const double t = TimeFrames(frames, ours);
        if (renderer->SetLogicalSize(0, 0)) {
          Die("logical size");
        }
        return t;
      };
      for (int r = 0; r < rounds; ++r) {
        const bool first = r % 2 == 0;
        const double a = timeLogical(first);
        const double b = timeLogical(!first);
        logical.push_back(first ? a / b : b / a);
      }
      std::printf("ratio frame_logical_size_%zu %.3f target 1.05\n", n, bench::Median(logical));
      std::fflush(stdout);
    }
  }
  return 0;
}
