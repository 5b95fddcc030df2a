// The sprite-mark: N sprites of 32x32, each moved (bouncing off the window's
// edges) and turned every frame, in a 1280x720 window opened as the entry
// opens it. Ours is sapling::RunFrame over a root with N Sprite2D children,
// each with an update callback doing the move and the turn; the floor is
// what a game's developer writes by hand on the same SDL renderer and
// texture: an array of structs updated in a loop, the event pump, one
// SDL_RenderCopyEx per sprite, present and clear.
//
// Three things are timed per frame: the wall time (fps), the main thread's
// CPU time (CLOCK_THREAD_CPUTIME_ID: the software rasteriser's own threads
// fill while the main thread waits, so wall time hides the framework), and,
// in frames run step by step, the main thread's CPU in the update and in
// the draw submission alone. Blocks of ours and of the floor alternate,
// their order turning each round; every figure is the median over rounds of
// ours over the floor, with the middle half of the rounds as its spread.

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

#include <unistd.h>

#include "sapling/frame_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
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

constexpr int kWindowW = 1280;
constexpr int kWindowH = 720;
constexpr int kSide = 32;

// One sprite's motion, the same for ours and the floor: pixels and degrees
// per frame, drawn from the sprite's number so every run is the same.
struct Motion {
  double vx;
  double vy;
  double spin;
};

Motion MotionOf(std::size_t i) {
  const auto a = static_cast<double>((i * 7) % 11) - 5.0;
  const auto b = static_cast<double>((i * 5) % 9) - 4.0;
  const auto c = static_cast<double>((i * 13) % 7) - 3.0;
  return {a * 0.5 + 0.25, b * 0.5 + 0.25, c + 0.5};
}

// The move and the turn, written once so both sides do the very same maths.
inline void Step(double& x, double& y, double& rotation, Motion& m) {
  x += m.vx;
  y += m.vy;
  if (x < 0 || x > kWindowW - kSide) {
    m.vx = -m.vx;
  }
  if (y < 0 || y > kWindowH - kSide) {
    m.vy = -m.vy;
  }
  rotation += m.spin;
}

// The sprite art, drawn here: a ring on a checker, so turns show.
std::string WriteSpriteBmp() {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, kSide, kSide, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    Die("sprite surface");
  }
  auto* pixels = static_cast<Uint32*>(surface->pixels);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int dx = 2 * x - kSide + 1;
      const int dy = 2 * y - kSide + 1;
      const int r2 = dx * dx + dy * dy;
      const bool ring = r2 > 22 * 22 && r2 < 30 * 30;
      const bool check = ((x / 4) + (y / 4)) % 2 == 0;
      pixels[y * (surface->pitch / 4) + x] = ring ? 0xFFFFC040U : check ? 0xFF3070E0U : 0xFF103060U;
    }
  }
  char path[] = "/tmp/sapling-sprite-mark-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    Die("temporary file");
  }
  close(fd);
  if (SDL_SaveBMP(surface, path) < 0) {
    Die("sprite bitmap");
  }
  SDL_FreeSurface(surface);
  return path;
}

// The floor's world: what a hand-written game keeps per sprite.
struct RawSprite {
  double x;
  double y;
  double rotation;
  Motion motion;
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
      sprites.push_back(RawSprite{p.X, p.Y, 0, MotionOf(i)});
    }
  }

  void Update() {
    for (RawSprite& s : sprites) {
      Step(s.x, s.y, s.rotation, s.motion);
    }
  }

  void Pump() {
    // What a game reads of the keyboard each frame, then its events.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    std::memcpy(last.data(), keys, last.size());
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT) {
        Die("quit");
      }
    }
  }

  void Draw() {
    const SDL_Rect src{0, 0, width, height};
    const SDL_Point pivot{width / 2, height / 2};
    for (const RawSprite& s : sprites) {
      const SDL_Rect dst{static_cast<int>(s.x), static_cast<int>(s.y), width, height};
      if (SDL_RenderCopyEx(renderer, texture, &src, &dst, s.rotation, &pivot, SDL_FLIP_NONE) < 0) {
        Die("raw copy");
      }
    }
  }

  void Present() {
    SDL_RenderPresent(renderer);
    if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) < 0 || SDL_RenderClear(renderer) < 0) {
      Die("raw clear");
    }
  }

  void Frame() {
    Update();
    Pump();
    Draw();
    Present();
  }

  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  std::vector<RawSprite> sprites;
  std::array<Uint8, SDL_NUM_SCANCODES> last{};
};

// The picture now in the renderer's back buffer, then a cleared one.
std::vector<Uint32> TakePicture(SDL_Renderer* renderer) {
  std::vector<Uint32> pixels(static_cast<std::size_t>(kWindowW) * kWindowH);
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           kWindowW * 4) < 0) {
    Die("read pixels");
  }
  if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) < 0 || SDL_RenderClear(renderer) < 0) {
    Die("clear");
  }
  return pixels;
}

// A block's totals: wall seconds and main-thread CPU seconds, and in frames
// run step by step the CPU of the update and of the draw submission.
struct Block {
  double wall = 0;
  double cpu = 0;
  double update = 0;
  double draw = 0;
};

template <class Fn>
Block TimeFrames(int frames, Fn&& frame) {
  Block block;
  const auto start = Clock::now();
  const double cpuStart = bench::ThreadCpuSeconds();
  for (int f = 0; f < frames; ++f) {
    frame(block);
    benchmark::ClobberMemory();
  }
  block.cpu = bench::ThreadCpuSeconds() - cpuStart;
  block.wall = std::chrono::duration<double>(Clock::now() - start).count();
  return block;
}

// One figure over rounds: the per-round ratios of ours over the floor.
struct Figure {
  std::vector<double> ratios;
  void Add(double ours, double floor) {
    if (floor > 0) {
      ratios.push_back(ours / floor);
    }
  }
  void Print(const char* name, std::size_t n, const char* target) const {
    std::printf("ratio %s_%zu %.3f target %s\n", name, n, bench::Median(ratios), target);
    std::printf("spread %s_%zu %.3f..%.3f target report\n", name, n, bench::Quantile(ratios, 0.25),
                bench::Quantile(ratios, 0.75));
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<std::size_t> sizes;
  int rounds = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      smoke = true;
    } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
      sizes = {static_cast<std::size_t>(std::strtoull(argv[i] + 7, nullptr, 10))};
    } else if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
    } else {
      std::fprintf(stderr, "usage: %s [--smoke] [--size=N] [--rounds=R]\n", argv[0]);
      return 2;
    }
  }
  if (sizes.empty()) {
    sizes =
        smoke ? std::vector<std::size_t>{1, 1000} : std::vector<std::size_t>{1, 1000, 10000, 50000};
  }
  // Many short rounds: the median over them shrugs off a busy spell of the
  // machine that a few long ones would average in.
  if (rounds <= 0) {
    rounds = smoke ? 4 : 25;
  }
  const double blockSeconds = smoke ? 0.04 : 0.1;

  // Ours: the framework's own objects, as the entry makes them.
  const std::shared_ptr<sdl::SdlRenderer2D> renderer =
      sdl::NewSdlRenderer2D(sdl::SdlRenderer2DInput{"Sample Game", kWindowW, kWindowH, false});
  if (!renderer) {
    Die("renderer");
  }
  const std::shared_ptr<sapling::input::InputHandler> input = sdl::NewSdlInputHandler();
  const std::string bmp = WriteSpriteBmp();
  const std::shared_ptr<sapling::rendering::Texture2D> texture =
      sdl::NewSdlTexture2D(renderer, bmp);
  std::remove(bmp.c_str());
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
      sprite->Position = bench::SpritePosition(i);
      node::Sprite2D* self = sprite.get();
      sprite->OnUpdate([self, motion = MotionOf(i)]() mutable -> sapling::core::Error {
        Step(self->Position.X, self->Position.Y, self->Rotation, motion);
        return sapling::core::NoError();
      });
      root->AddChild(std::move(sprite));
    }
    raw.Reset(n);
    // The floor must draw what ours draws: one step of both from the same
    // start (so the sprites are turned), then the two pictures compared.
    {
      SDL_Renderer* sdlRenderer = renderer->GetRenderer();
      static_cast<void>(TakePicture(sdlRenderer));
      if (root->Update() || root->Draw(*renderer)) {
        Die("first frame");
      }
      const std::vector<Uint32> oursPicture = TakePicture(sdlRenderer);
      raw.Update();
      raw.Draw();
      const std::vector<Uint32> rawPicture = TakePicture(sdlRenderer);
      std::size_t differ = 0;
      for (std::size_t p = 0; p < oursPicture.size(); ++p) {
        differ += oursPicture[p] != rawPicture[p] ? 1 : 0;
      }
      std::fprintf(stderr, "frame bench: N=%zu, the floor's first frame differs in %zu pixels\n", n,
                   differ);
      if (differ != 0) {
        std::exit(1);
      }
    }
    auto fail = [](const std::string& what) {
      std::fprintf(stderr, "frame bench: %s\n", what.c_str());
      std::exit(1);
    };
    auto ours = [&](Block& /*block*/) {
      if (const sapling::FrameResult result = sapling::RunFrame(*root, *renderer, *input)) {
        fail(result.Message());
      }
    };
    auto rawFrame = [&](Block& /*block*/) { raw.Frame(); };
    // The same frames step by step, the update and the draw submission timed
    // on the main thread's clock. Ours runs RunFrame's steps in its order.
    auto oursSteps = [&](Block& block) {
      const double t0 = bench::ThreadCpuSeconds();
      if (auto err = root->Update()) {
        fail(err.Message());
      }
      const double t1 = bench::ThreadCpuSeconds();
      if (input->Update() || renderer->Update()) {
        fail("input or event pump");
      }
      const double t2 = bench::ThreadCpuSeconds();
      if (auto err = root->Draw(*renderer)) {
        fail(err.Message());
      }
      const double t3 = bench::ThreadCpuSeconds();
      if (auto err = renderer->Draw()) {
        fail(err.Message());
      }
      block.update += t1 - t0;
      block.draw += t3 - t2;
    };
    auto rawSteps = [&](Block& block) {
      const double t0 = bench::ThreadCpuSeconds();
      raw.Update();
      const double t1 = bench::ThreadCpuSeconds();
      raw.Pump();
      const double t2 = bench::ThreadCpuSeconds();
      raw.Draw();
      const double t3 = bench::ThreadCpuSeconds();
      raw.Present();
      block.update += t1 - t0;
      block.draw += t3 - t2;
    };

    // Warm-up, which also sizes the blocks.
    TimeFrames(2, ours);
    TimeFrames(2, rawFrame);
    TimeFrames(2, oursSteps);
    TimeFrames(2, rawSteps);
    const double probe = TimeFrames(3, ours).wall / 3;
    const int frames = std::clamp(static_cast<int>(blockSeconds / std::max(probe, 1e-6)), 2, 2000);

    Figure wall;
    Figure cpu;
    Figure own;
    Figure draw;
    Figure update;
    double oursWall = 0;
    double rawWall = 0;
    double oursCpu = 0;
    double rawCpu = 0;
    for (int r = 0; r < rounds; ++r) {
      // ABBA: which side goes first turns each round.
      Block a;
      Block b;
      Block as;
      Block bs;
      if (r % 2 == 0) {
        a = TimeFrames(frames, ours);
        b = TimeFrames(frames, rawFrame);
        bs = TimeFrames(frames, rawSteps);
        as = TimeFrames(frames, oursSteps);
      } else {
        b = TimeFrames(frames, rawFrame);
        a = TimeFrames(frames, ours);
        as = TimeFrames(frames, oursSteps);
        bs = TimeFrames(frames, rawSteps);
      }
      wall.Add(a.wall, b.wall);
      cpu.Add(a.cpu, b.cpu);
      own.Add(as.update + as.draw, bs.update + bs.draw);
      draw.Add(as.draw, bs.draw);
      update.Add(as.update, bs.update);
      oursWall += a.wall;
      rawWall += b.wall;
      oursCpu += a.cpu;
      rawCpu += b.cpu;
    }
    const double framesDone = static_cast<double>(frames) * rounds;
    std::fprintf(stderr,
                 "frame bench: N=%zu, %d rounds of %d frames: ours %.1f fps, raw %.1f fps; "
                 "main-thread CPU per frame ours %.3f ms, raw %.3f ms\n",
                 n, rounds, frames, framesDone / oursWall, framesDone / rawWall,
                 oursCpu / framesDone * 1e3, rawCpu / framesDone * 1e3);
    std::printf("fps sprite_mark_ours_%zu %.1f target report\n", n, framesDone / oursWall);
    std::printf("fps sprite_mark_raw_%zu %.1f target report\n", n, framesDone / rawWall);
    // Frame time over the floor's: below 1 is more frames a second than it.
    const bool large = n >= 10000;
    wall.Print("frame_loop", n, large ? "0.87" : "1.05");
    cpu.Print("frame_cpu", n, "report");
    own.Print("frame_own_cpu", n, large ? "1" : "report");
    update.Print("update_cpu", n, "report");
    draw.Print("draw_sdl", n, "report");
    std::fflush(stdout);

    // The logical screen's cost: the same frame with a logical size equal to
    // the window (scale 1, no bars, the same pixels), against it without,
    // alternating. One size: the overhead is per draw.
    if (n == 10000 || (smoke && n == sizes.back())) {
      std::vector<double> logical;
      const auto timeLogical = [&](bool on) {
        if (renderer->SetLogicalSize(on ? kWindowW : 0, on ? kWindowH : 0)) {
          Die("logical size");
        }
        const double t = TimeFrames(frames, ours).wall;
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
