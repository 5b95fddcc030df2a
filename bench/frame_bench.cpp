// The sprite-mark: N sprites of 32x32, each moved (bouncing off the window's
// edges) and turned every frame, in a 1280x720 window. Ours is
// sapling::RunFrame over a root with N Sprite2D children, each with an update
// callback doing the move and the turn, made with the framework's defaults
// (the heap kept between frames). The floor is what a game's developer writes
// by hand with SDL alone and glibc's allocator as it comes: its own window,
// renderer and texture, an array of structs updated in a loop, the event
// pump, one SDL_RenderCopyEx per sprite, present and clear.
//
// Each block runs in a child process made fresh (the parent never calls SDL),
// so the allocator's settings are the ones each side chose: ours keeps the
// heap, the floor never calls anything of ours. Blocks of the two alternate
// (ABBA); every figure is the median over rounds of ours over the floor, the
// middle half of the rounds its spread.
//
// Per block: the wall time (fps) and the main thread's CPU time
// (CLOCK_THREAD_CPUTIME_ID: the software rasteriser's own threads fill while
// the main thread waits, so wall time hides the framework) of whole frames;
// then the same frames step by step, each step on the main thread's clock,
// present's wall time beside its CPU (the difference is waiting); page faults;
// and the CPU of every other thread (the rasteriser's).

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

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

#include "driver.hpp"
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

// In a child: says why and ends it, which fails the block in the parent.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "frame bench: %s: %s\n", what.c_str(), SDL_GetError());
  std::fflush(stderr);
  std::_Exit(1);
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

// What a block is asked to do.
struct Job {
  std::size_t n = 0;
  int warmUp = 0;
  int frames = 0;
  std::string bmp;
  // Where to write the first frame's pixels; such a block times nothing. A
  // read-back mallocs and frees a whole picture, which moves glibc's dynamic
  // thresholds for the rest of the process, so timed blocks never read back.
  std::string picture;
  int logicalRounds = 0;
  // Diagnostics that take the heap's setting out of the comparison: ours
  // opted out of keeping it, or the floor given the very settings ours makes.
  bool oursTrimmed = false;
  bool floorKept = false;
};

// What a block sends back: plain data, copied through a pipe.
struct Block {
  int kept = -1;  // IsHeapKept once the window was made
  // Whole frames: wall and main-thread CPU seconds, faults over them.
  double wall = 0;
  double cpu = 0;
  double faults = 0;
  double mainFaults = 0;
  double mainUser = 0;  // the main thread's user and system seconds
  double mainSystem = 0;
  double others = 0;  // every other thread's CPU seconds, and in ticks
  double othersUserTicks = 0;
  double othersSystemTicks = 0;
  int otherThreads = 0;
  // Frames step by step: main-thread CPU seconds of each step, present's
  // wall seconds too.
  double update = 0;
  double pump = 0;
  double draw = 0;
  double present = 0;
  double presentWall = 0;
  double peakKiB = 0;
  double logical = 0;  // median frame time with a logical size over without
  std::array<char, 32> driver{};
};

// The floor's world: what a hand-written game keeps per sprite.
struct RawSprite {
  double x;
  double y;
  double rotation;
  Motion motion;
};

// The loop a game's developer writes on SDL alone.
class RawLoop {
 public:
  RawLoop(SDL_Renderer* sdlRenderer, SDL_Texture* sdlTexture, std::size_t n)
      : renderer(sdlRenderer), texture(sdlTexture) {
    if (SDL_QueryTexture(texture, nullptr, nullptr, &width, &height) < 0) {
      Die("raw texture");
    }
    sprites.reserve(n);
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

 private:
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  std::vector<RawSprite> sprites;
  std::array<Uint8, SDL_NUM_SCANCODES> last{};
};

// Ours, the framework's objects as a game makes them, with the same steps.
class OursLoop {
 public:
  OursLoop(std::shared_ptr<sdl::SdlRenderer2D> sdlRenderer,
           const std::shared_ptr<sapling::rendering::Texture2D>& texture, std::size_t n)
      : renderer(std::move(sdlRenderer)), input(sdl::NewSdlInputHandler()), root(node::NewNode()) {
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
  }

  void Update() {
    if (auto err = root->Update()) {
      Die(err.Message());
    }
  }
  void Pump() {
    if (input->Update() || renderer->Update()) {
      Die("input or event pump");
    }
  }
  void Draw() {
    if (auto err = root->Draw(*renderer)) {
      Die(err.Message());
    }
  }
  void Present() {
    if (auto err = renderer->Draw()) {
      Die(err.Message());
    }
  }
  void Frame() {
    if (const sapling::FrameResult result = sapling::RunFrame(*root, *renderer, *input)) {
      Die(result.Message());
    }
  }

  std::shared_ptr<sdl::SdlRenderer2D> renderer;

 private:
  std::shared_ptr<sapling::input::InputHandler> input;
  std::shared_ptr<node::Node> root;
};

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// The first frame from the start, read back and written to `path`.
template <class Loop>
void FirstPicture(Loop& loop, SDL_Renderer* renderer, const std::string& path) {
  std::vector<Uint32> pixels(static_cast<std::size_t>(kWindowW) * kWindowH);
  const auto clear = [renderer] {
    if (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) < 0 || SDL_RenderClear(renderer) < 0) {
      Die("clear");
    }
  };
  clear();
  loop.Update();
  loop.Draw();
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                           kWindowW * 4) < 0) {
    Die("read pixels");
  }
  FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr ||
      std::fwrite(pixels.data(), sizeof(Uint32), pixels.size(), file) != pixels.size() ||
      std::fclose(file) != 0) {
    Die("picture file");
  }
}

template <class Loop>
void Measure(Loop& loop, SDL_Renderer* renderer, const Job& job, Block& block) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    std::snprintf(block.driver.data(), block.driver.size(), "%s", info.name);
  }
  if (!job.picture.empty()) {
    FirstPicture(loop, renderer, job.picture);
    return;
  }
  for (int f = 0; f < job.warmUp; ++f) {
    loop.Frame();
  }

  // Whole frames.
  rusage before{};
  getrusage(RUSAGE_THREAD, &before);
  const long faults = bench::MinorFaults(RUSAGE_SELF);
  const bench::OtherThreads othersBefore = bench::OtherThreadsCpu();
  const double cpu = bench::ThreadCpuSeconds();
  const auto start = Clock::now();
  for (int f = 0; f < job.frames; ++f) {
    loop.Frame();
    benchmark::ClobberMemory();
  }
  block.wall = std::chrono::duration<double>(Clock::now() - start).count();
  block.cpu = bench::ThreadCpuSeconds() - cpu;
  const bench::OtherThreads othersAfter = bench::OtherThreadsCpu();
  rusage after{};
  getrusage(RUSAGE_THREAD, &after);
  block.faults = static_cast<double>(bench::MinorFaults(RUSAGE_SELF) - faults) / job.frames;
  block.mainFaults = static_cast<double>(after.ru_minflt - before.ru_minflt) / job.frames;
  block.mainUser = Seconds(after.ru_utime) - Seconds(before.ru_utime);
  block.mainSystem = Seconds(after.ru_stime) - Seconds(before.ru_stime);
  block.others = othersAfter.Seconds - othersBefore.Seconds;
  block.othersUserTicks = othersAfter.UserTicks - othersBefore.UserTicks;
  block.othersSystemTicks = othersAfter.SystemTicks - othersBefore.SystemTicks;
  block.otherThreads = othersAfter.Count;

  // The same frames step by step.
  for (int f = 0; f < job.frames; ++f) {
    const double t0 = bench::ThreadCpuSeconds();
    loop.Update();
    const double t1 = bench::ThreadCpuSeconds();
    loop.Pump();
    const double t2 = bench::ThreadCpuSeconds();
    loop.Draw();
    const double t3 = bench::ThreadCpuSeconds();
    const auto wall = Clock::now();
    loop.Present();
    const double t4 = bench::ThreadCpuSeconds();
    block.presentWall += std::chrono::duration<double>(Clock::now() - wall).count();
    block.update += t1 - t0;
    block.pump += t2 - t1;
    block.draw += t3 - t2;
    block.present += t4 - t3;
    benchmark::ClobberMemory();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  block.peakKiB = static_cast<double>(usage.ru_maxrss);
}

std::string WriteBmpFile(bench::TempDir& dir) {
  std::string path = dir.File("sprite.bmp");
  if (!bench::WriteSpriteMarkInChild(path)) {
    std::fprintf(stderr, "frame bench: no sprite bitmap\n");
    std::exit(1);
  }
  return path;
}

void OursBlock(const Job& job, Block& block) {
  sdl::SdlRenderer2DInput input{"Sample Game", kWindowW, kWindowH, false};
  input.KeepHeap = !job.oursTrimmed;
  const std::shared_ptr<sdl::SdlRenderer2D> renderer = sdl::NewSdlRenderer2D(input);
  if (!renderer) {
    Die("renderer");
  }
  block.kept = sdl::IsHeapKept() ? 1 : 0;
  const std::shared_ptr<sapling::rendering::Texture2D> texture =
      sdl::NewSdlTexture2D(renderer, job.bmp);
  if (!texture) {
    Die("texture");
  }
  OursLoop loop(renderer, texture, job.n);
  Measure(loop, renderer->GetRenderer(), job, block);

  // The logical screen's cost: the same frames with a logical size equal to
  // the window (scale 1, no bars, the same pixels), against them without,
  // alternating in this one process (both sides are ours).
  std::vector<double> ratios;
  const auto timeLogical = [&](bool on) {
    if (renderer->SetLogicalSize(on ? kWindowW : 0, on ? kWindowH : 0)) {
      Die("logical size");
    }
    const auto start = Clock::now();
    for (int f = 0; f < job.frames; ++f) {
      loop.Frame();
    }
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (renderer->SetLogicalSize(0, 0)) {
      Die("logical size");
    }
    return t;
  };
  for (int r = 0; r < job.logicalRounds; ++r) {
    const bool first = r % 2 == 0;
    const double a = timeLogical(first);
    const double b = timeLogical(!first);
    ratios.push_back(first ? a / b : b / a);
  }
  block.logical = bench::Median(ratios);
}

// Nothing of ours is called here: SDL as a game's developer calls it, and
// glibc's allocator at its defaults.
void RawBlock(const Job& job, Block& block) {
  // The values the renderer sets when it keeps the heap.
  if (job.floorKept &&
      (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, 256 << 20) == 0)) {
    Die("mallopt");
  }
  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    Die("SDL_Init");
  }
  SDL_Window* const window =
      SDL_CreateWindow("Sample Game", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWindowW,
                       kWindowH, SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    Die("raw window");
  }
  SDL_Renderer* const renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (renderer == nullptr) {
    Die("raw renderer");
  }
  // Reads a flag; keeps nothing.
  block.kept = sdl::IsHeapKept() ? 1 : 0;
  SDL_Surface* const surface = SDL_LoadBMP(job.bmp.c_str());
  if (surface == nullptr) {
    Die("raw bitmap");
  }
  SDL_Texture* const texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_FreeSurface(surface);
  if (texture == nullptr) {
    Die("raw texture");
  }
  {
    RawLoop loop(renderer, texture, job.n);
    Measure(loop, renderer, job, block);
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

Block RunBlock(bool ours, const Job& job) {
  Block block;
  const bool done = bench::InChild(block, [&](Block& into) {
    if (ours) {
      OursBlock(job, into);
    } else {
      RawBlock(job, into);
    }
  });
  // Ours must run as the framework's defaults make it, the floor as SDL
  // alone leaves the process.
  if (!done || block.kept != (ours && !job.oursTrimmed ? 1 : 0)) {
    std::fprintf(stderr,
                 "frame bench: a block of %s failed at N=%zu (heap kept: %d; the allocator's "
                 "settings from the environment, such as MALLOC_TRIM_THRESHOLD_, stop ours "
                 "keeping it)\n",
                 ours ? "ours" : "the floor", job.n, block.kept);
    std::exit(1);
  }
  return block;
}

std::vector<Uint32> ReadPicture(const std::string& path) {
  std::vector<Uint32> pixels(static_cast<std::size_t>(kWindowW) * kWindowH);
  FILE* const file = std::fopen(path.c_str(), "rb");
  const bool read = file != nullptr &&
                    std::fread(pixels.data(), sizeof(Uint32), pixels.size(), file) == pixels.size();
  if (file != nullptr) {
    std::fclose(file);
  }
  std::remove(path.c_str());
  if (!read) {
    std::fprintf(stderr, "frame bench: no picture in %s\n", path.c_str());
    std::exit(1);
  }
  return pixels;
}

// The median of one field over blocks, per frame.
double PerFrame(const std::vector<Block>& blocks, double Block::*field, int frames) {
  std::vector<double> values;
  values.reserve(blocks.size());
  for (const Block& b : blocks) {
    values.push_back(b.*field / frames);
  }
  return bench::Median(values);
}

// Where one side's frame goes, per frame (medians over its blocks), for the
// log and the performance page.
void PrintProfile(const char* side, std::size_t n, const std::vector<Block>& blocks, int frames) {
  const double ms = 1e3;
  const double update = PerFrame(blocks, &Block::update, frames) * ms;
  const double pump = PerFrame(blocks, &Block::pump, frames) * ms;
  const double draw = PerFrame(blocks, &Block::draw, frames) * ms;
  const double present = PerFrame(blocks, &Block::present, frames) * ms;
  const double presentWall = PerFrame(blocks, &Block::presentWall, frames) * ms;
  const double wall = PerFrame(blocks, &Block::wall, frames) * ms;
  const double cpu = PerFrame(blocks, &Block::cpu, frames) * ms;
  const double user = PerFrame(blocks, &Block::mainUser, frames) * ms;
  const double system = PerFrame(blocks, &Block::mainSystem, frames) * ms;
  const double others = PerFrame(blocks, &Block::others, frames) * ms;
  const double otherUser = PerFrame(blocks, &Block::othersUserTicks, frames);
  const double otherSystem = PerFrame(blocks, &Block::othersSystemTicks, frames);
  std::fprintf(stderr,
               "frame bench: profile %s N=%zu, ms per frame (medians of %zu blocks): frame %.3f; "
               "main thread CPU %.3f (user %.3f, system %.3f: %.0f%% kernel), faults %.1f (main "
               "thread %.1f); stepped: update %.3f, events %.3f, draw submission %.3f, present "
               "CPU %.3f, present wall %.3f (waiting %.3f); other threads (%d) CPU %.3f (%.0f%% "
               "kernel); peak %.0f MiB\n",
               side, n, blocks.size(), wall, cpu, user, system,
               user + system > 0 ? 100 * system / (user + system) : 0.0,
               PerFrame(blocks, &Block::faults, 1), PerFrame(blocks, &Block::mainFaults, 1), update,
               pump, draw, present, presentWall, std::max(0.0, presentWall - present),
               blocks.empty() ? 0 : blocks.front().otherThreads, others,
               otherUser + otherSystem > 0 ? 100 * otherSystem / (otherUser + otherSystem) : 0.0,
               PerFrame(blocks, &Block::peakKiB, 1) / 1024);
}

struct Options {
  bool smoke = false;
  std::vector<std::size_t> sizes;
  int rounds = 0;
  std::string plotData;
  bool oursTrimmed = false;
  bool floorKept = false;
};

bool ReadOptions(int argc, char** argv, Options& o) {
  const bool read = bench::ParseArgs(
      argc, argv,
      {bench::Flag("--smoke", o.smoke),
       {"--size=",
        [&o](const char* v) {
          o.sizes.push_back(static_cast<std::size_t>(std::strtoull(v, nullptr, 10)));
        }},
       {"--rounds=", [&o](const char* v) { o.rounds = std::atoi(v); }},
       bench::Flag("--ours-heap=trimmed", o.oursTrimmed),
       bench::Flag("--floor-heap=kept", o.floorKept),
       {"--plot-data=", [&o](const char* v) { o.plotData = v; }}},
      "[--smoke] [--size=N]... [--rounds=R] [--plot-data=FILE] [--ours-heap=trimmed] "
      "[--floor-heap=kept]");
  if (o.sizes.empty()) {
    o.sizes = o.smoke ? std::vector<std::size_t>{1, 1000}
                      : std::vector<std::size_t>{1, 1000, 10000, 50000};
  }
  if (o.rounds <= 0) {
    o.rounds = o.smoke ? 2 : 10;
  }
  return read;
}

// The floor must draw what ours draws: each side's first frame from the
// start, in a process of its own, compared to the pixel.
bool SameFirstFrames(const Job& job, bench::TempDir& dir) {
  Job picture = job;
  picture.picture = dir.Path() + "/ours.raw";
  const Block oursBlock = RunBlock(true, picture);
  const std::vector<Uint32> a = ReadPicture(picture.picture);
  picture.picture = dir.Path() + "/raw.raw";
  static_cast<void>(RunBlock(false, picture));
  const std::vector<Uint32> b = ReadPicture(picture.picture);
  std::size_t differ = 0;
  for (std::size_t p = 0; p < a.size(); ++p) {
    differ += a[p] != b[p] ? 1 : 0;
  }
  std::size_t lit = 0;
  for (const Uint32 p : a) {
    lit += (p & 0xFFFFFFU) != 0 ? 1 : 0;
  }
  std::fprintf(stderr,
               "frame bench: N=%zu, the floor's first frame differs from ours in %zu pixels "
               "(%zu lit); render driver %s\n",
               job.n, differ, lit, oursBlock.driver.data());
  return differ == 0 && lit != 0;
}

// Ours and the floor per frame, over their blocks.
struct Sides {
  const std::vector<Block>& ours;
  const std::vector<Block>& raw;
  int frames;

  [[nodiscard]] double Fps(const std::vector<Block>& side) const {
    return 1 / PerFrame(side, &Block::wall, frames);
  }
  [[nodiscard]] double CpuMs(const std::vector<Block>& side) const {
    return PerFrame(side, &Block::cpu, frames) * 1e3;
  }
  // Update and draw submission: the main thread's own part of a frame.
  [[nodiscard]] double OwnMs(const std::vector<Block>& side) const {
    return (PerFrame(side, &Block::update, frames) + PerFrame(side, &Block::draw, frames)) * 1e3;
  }
};

void PrintRatios(std::size_t n, const Sides& sides) {
  bench::Ratios wall;
  bench::Ratios cpu;
  bench::Ratios own;
  bench::Ratios draw;
  bench::Ratios update;
  std::vector<double> speedup;
  for (std::size_t k = 0; k < sides.ours.size(); ++k) {
    const Block& a = sides.ours[k];
    const Block& b = sides.raw[k];
    wall.Add(a.wall, b.wall);
    speedup.push_back(b.wall / a.wall);
    cpu.Add(a.cpu, b.cpu);
    own.Add(a.update + a.draw, b.update + b.draw);
    draw.Add(a.draw, b.draw);
    update.Add(a.update, b.update);
  }
  const auto sized = [n](const char* name) {
    return bench::Sized(name, static_cast<long long>(n));
  };
  std::printf("fps sprite_mark_ours_%zu %.1f target report\n", n, sides.Fps(sides.ours));
  std::printf("fps sprite_mark_raw_%zu %.1f target report\n", n, sides.Fps(sides.raw));
  // Frames a second over the floor's (above 1 is faster); the target is on
  // its inverse, the frame-time ratio below: 0.870 is 1.15 times the fps.
  std::printf("fps sprite_mark_speedup_%zu %.3f target report\n", n, bench::Median(speedup));
  const bool large = n >= 10000;
  wall.Print(sized("frame_loop"), large ? "0.870" : "1.05");
  cpu.Print(sized("frame_cpu"), "report");
  own.Print(sized("frame_own_cpu"), large ? "1" : "report");
  update.Print(sized("update_cpu"), "report");
  draw.Print(sized("draw_sdl"), "report");
  std::printf("count frame_faults_per_frame_ours_%zu %.1f target report\n", n,
              PerFrame(sides.ours, &Block::faults, 1));
  std::printf("count frame_faults_per_frame_raw_%zu %.1f target report\n", n,
              PerFrame(sides.raw, &Block::faults, 1));
  std::fflush(stdout);
}

// Rounds of ours and the floor at one size (ABBA), their log lines, figures
// and plot row.
void ReportRounds(const Job& job, int rounds, FILE* plot) {
  std::vector<Block> ours;
  std::vector<Block> raw;
  bench::Alternate(
      rounds, [&] { ours.push_back(RunBlock(true, job)); },
      [&] { raw.push_back(RunBlock(false, job)); });
  const std::size_t n = job.n;
  const Sides sides{ours, raw, job.frames};
  std::fprintf(stderr,
               "frame bench: N=%zu, %d rounds of %d frames: ours %.1f fps, raw %.1f fps; "
               "main-thread CPU per frame ours %.3f ms, raw %.3f ms; own CPU (update and draw "
               "submission) ours %.3f ms, raw %.3f ms\n",
               n, rounds, job.frames, sides.Fps(ours), sides.Fps(raw), sides.CpuMs(ours),
               sides.CpuMs(raw), sides.OwnMs(ours), sides.OwnMs(raw));
  PrintProfile("ours", n, ours, job.frames);
  PrintProfile("raw", n, raw, job.frames);
  PrintRatios(n, sides);
  if (plot != nullptr) {
    std::fprintf(plot, "%zu %.2f %.2f %.4f %.4f %.4f %.4f\n", n, sides.Fps(ours), sides.Fps(raw),
                 sides.OwnMs(ours), sides.OwnMs(raw), sides.CpuMs(ours), sides.CpuMs(raw));
    std::fflush(plot);
  }
}

Job JobFor(std::size_t n, const Options& options, const std::string& bmp) {
  Job job;
  job.n = n;
  job.bmp = bmp;
  job.oursTrimmed = options.oursTrimmed;
  job.floorKept = options.floorKept;
  // About a second of frames per block at this machine's rates.
  job.frames = options.smoke ? std::max(4, static_cast<int>(60000 / (n + 1000)))
                             : std::max(12, static_cast<int>(400000 / (n + 1000)));
  job.warmUp = options.smoke ? 3 : 10;
  return job;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ReadOptions(argc, argv, options)) {
    return 2;
  }
  // The framework's defaults for ours: a caller's opt-out would make ours
  // the floor's allocator too (the blocks then fail, saying so).
  unsetenv("SAPLING_KEEP_HEAP");
  bench::TempDir dir("sapling-sprite-mark");
  if (!dir.Made()) {
    return 1;
  }
  const std::string bmp = WriteBmpFile(dir);
  FILE* plot = options.plotData.empty() ? nullptr : std::fopen(options.plotData.c_str(), "w");
  if (plot != nullptr) {
    std::fprintf(plot,
                 "# N fps_ours fps_raw own_cpu_ms_ours own_cpu_ms_raw main_cpu_ms_ours "
                 "main_cpu_ms_raw\n");
  }
  for (const std::size_t n : options.sizes) {
    const Job job = JobFor(n, options, bmp);
    if (!SameFirstFrames(job, dir)) {
      return 1;
    }
    ReportRounds(job, options.rounds, plot);
    // The logical screen's overhead is per draw: one size is enough.
    if (n == 10000 || (options.smoke && n == options.sizes.back())) {
      Job logical = job;
      logical.logicalRounds = options.smoke ? 2 : options.rounds;
      const Block block = RunBlock(true, logical);
      std::printf("ratio frame_logical_size_%zu %.3f target 1.05\n", n, block.logical);
      std::fflush(stdout);
    }
  }
  if (plot != nullptr) {
    std::fclose(plot);
  }
  return 0;
}
