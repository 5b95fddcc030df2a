// The plain sprite draw through the real SDL renderer against the same
// SDL_RenderCopyEx calls made by hand: N 32x32 sprites under one root, drawn
// by the draw pass, and a loop over an array of the rectangles, angles and
// pivots those sprites give. Four views side by side: no camera, a standard
// camera, a centered camera (which needs the output size) and a logical
// screen. Passes of the two alternate; the figure is the median over rounds
// of our pass time over the hand-made one.
//
// Then the batch: the same sprites drawn by a renderer that batches draws of
// one texture, by one that copies each, and by the hand-made loop, at 1k,
// 10k and 50k sprites, passes interleaved, each timed in the main thread's
// CPU (the driver's rasteriser threads and the present are not counted).
//
// `--callgrind` runs each pass a few times for instruction counts
// (valgrind --tool=callgrind --toggle-collect='*PassOurs*' ...), and
// `--only=no_camera` (or another view's name, or `batch`) runs that alone.

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/centered_camera2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support.hpp"

namespace {

namespace node = sapling::node;
namespace sdl = sapling::sdl;
namespace rendering = sapling::rendering;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "draw path bench: %s: %s\n", what.c_str(), SDL_GetError());
  std::exit(1);
}

struct RawCopy {
  SDL_Rect dst;
  double angle;
  SDL_Point pivot;
};

__attribute__((noinline)) void PassOurs(node::Node& root, sdl::SdlRenderer2D& renderer) {
  if (const sapling::core::Error err = root.Draw(renderer)) {
    std::fprintf(stderr, "draw path bench: %s\n", err.Message().c_str());
    std::exit(1);
  }
}

__attribute__((noinline)) void PassRaw(SDL_Renderer* renderer, SDL_Texture* texture,
                                       const std::vector<RawCopy>& copies) {
  const SDL_Rect src{0, 0, 32, 32};
  for (const RawCopy& c : copies) {
    if (SDL_RenderCopyEx(renderer, texture, &src, &c.dst, c.angle, &c.pivot, SDL_FLIP_NONE) < 0) {
      Die("raw copy");
    }
  }
}

// A 32x32 opaque texture drawn by this program: the sprite-mark's size.
std::shared_ptr<sdl::SdlTexture2D> MakeTexture(
    const std::shared_ptr<sdl::SdlRenderer2D>& renderer) {
  SDL_Surface* const surface =
      SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    Die("surface");
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 200, 120, 40, 255));
  SDL_Texture* const texture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  SDL_FreeSurface(surface);
  if (texture == nullptr) {
    Die("texture");
  }
  return std::make_shared<sdl::SdlTexture2D>(renderer->GetContext(), texture);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

__attribute__((noinline)) void PassBatched(node::Node& root, sdl::SdlRenderer2D& renderer) {
  PassOurs(root, renderer);
}

__attribute__((noinline)) void PassCopied(node::Node& root, sdl::SdlRenderer2D& renderer) {
  PassOurs(root, renderer);
}

// n rotated sprites on the sprite-mark's grid, added under `root`.
void AddSprites(node::Node& root, const std::shared_ptr<sdl::SdlTexture2D>& texture,
                std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->Position = bench::SpritePosition(i);
    sprite->Rotation = static_cast<double>(i % 360);
    root.AddChild(std::move(sprite));
  }
}

std::shared_ptr<node::Node> NewSpriteRoot(const std::shared_ptr<sdl::SdlTexture2D>& texture,
                                          std::size_t n) {
  auto root = node::NewNode();
  AddSprites(*root, texture, n);
  return root;
}

// The main thread's CPU seconds of each batch round, per way of drawing.
struct BatchTimes {
  std::vector<double> batched;
  std::vector<double> copied;
  std::vector<double> hand;
};

// One pass on the main thread's clock; presented after, not timed: the
// driver's part.
template <class Pass>
double TimedPass(sdl::SdlRenderer2D& renderer, Pass&& pass) {
  const double t0 = bench::ThreadCpuSeconds();
  pass();
  const double t1 = bench::ThreadCpuSeconds();
  static_cast<void>(renderer.Draw());
  return t1 - t0;
}

// The first rounds warm the buffers and the driver: left out.
void DropWarmUp(BatchTimes& times) {
  const std::size_t warm = std::min<std::size_t>(3, times.batched.size() / 4);
  for (std::vector<double>* side : {&times.batched, &times.copied, &times.hand}) {
    side->erase(side->begin(), side->begin() + static_cast<std::ptrdiff_t>(warm));
  }
}

void PrintBatch(std::size_t n, const BatchTimes& times) {
  std::vector<double> overHand;
  std::vector<double> overCopies;
  for (std::size_t k = 0; k < times.batched.size(); ++k) {
    overHand.push_back(times.batched[k] / times.hand[k]);
    overCopies.push_back(times.batched[k] / times.copied[k]);
  }
  const auto sized = [n](const char* name) {
    return bench::Sized(name, static_cast<long long>(n));
  };
  // Reported, not held: at 10k and more the walk's reach into nodes spread
  // over the heap, not the calls into SDL, is most of the pass.
  bench::PrintRatio(sized("draw_batched_cpu_vs_raw"), bench::Median(overHand), "report");
  bench::PrintSpread(sized("draw_batched_cpu_vs_raw"),
                     bench::PairedSpread(times.batched, times.hand));
  bench::PrintRatio(sized("draw_batched_cpu_vs_copies"), bench::Median(overCopies), "report");
  bench::PrintSpread(sized("draw_batched_cpu_vs_copies"),
                     bench::PairedSpread(times.batched, times.copied));
  std::printf("ms draw_batched_cpu_%zu %.3f target report\n", n,
              1000 * bench::Median(times.batched));
  std::printf("ms draw_copied_cpu_%zu %.3f target report\n", n, 1000 * bench::Median(times.copied));
  std::printf("ms draw_raw_cpu_%zu %.3f target report\n", n, 1000 * bench::Median(times.hand));
}

// Our draw batched, our draw one copy at a time, and the hand-made loop, over
// the same n sprites, each in a window of its own so no pass finds another's
// commands queued.
void BatchRounds(std::size_t n, int rounds, bool callgrind) {
  sdl::SdlRenderer2DInput input{"Draw batched", 1280, 720, false};
  input.BatchDraws = true;
  const auto batched = sdl::NewSdlRenderer2D(input);
  input.WindowTitle = "Draw copied";
  input.BatchDraws = false;
  const auto copied = sdl::NewSdlRenderer2D(input);
  input.WindowTitle = "Draw by hand";
  const auto byHand = sdl::NewSdlRenderer2D(input);
  if (!batched || !copied || !byHand) {
    Die("renderer");
  }
  if (!batched->IsBatchingDraws()) {
    std::printf("draw path: this renderer does not batch; the batch figures are copies too\n");
  }
  const auto batchedTexture = MakeTexture(batched);
  const auto copiedTexture = MakeTexture(copied);
  const auto handTexture = MakeTexture(byHand);
  const auto batchedRoot = NewSpriteRoot(batchedTexture, n);
  const auto copiedRoot = NewSpriteRoot(copiedTexture, n);
  std::vector<RawCopy> copies;
  copies.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const sapling::core::Vector2 at = bench::SpritePosition(i);
    copies.push_back({{static_cast<int>(at.X), static_cast<int>(at.Y), 32, 32},
                      static_cast<double>(i % 360),
                      {16, 16}});
  }
  SDL_Renderer* const handRenderer = byHand->GetRenderer();
  SDL_Texture* const handSdl = handTexture->GetSdlTexture();
  BatchTimes times;
  for (int round = 0; round < rounds; ++round) {
    times.batched.push_back(TimedPass(*batched, [&] { PassBatched(*batchedRoot, *batched); }));
    times.copied.push_back(TimedPass(*copied, [&] { PassCopied(*copiedRoot, *copied); }));
    times.hand.push_back(TimedPass(*byHand, [&] { PassRaw(handRenderer, handSdl, copies); }));
  }
  if (callgrind) {
    return;
  }
  DropWarmUp(times);
  PrintBatch(n, times);
}

enum class Mode { Plain, Standard, Centered, Logical };

// The view's camera and logical size set on the renderer, the camera's node
// (if any) first under a new root, then n rotated sprites.
std::shared_ptr<node::Node> NewViewRoot(const std::shared_ptr<sdl::SdlRenderer2D>& renderer,
                                        const std::shared_ptr<sdl::SdlTexture2D>& texture,
                                        Mode mode, std::size_t n) {
  auto root = node::NewNode();
  std::shared_ptr<rendering::Camera2D> camera;
  if (mode == Mode::Standard || mode == Mode::Logical) {
    camera = rendering::NewStandardCamera();
  } else if (mode == Mode::Centered) {
    camera = rendering::NewCenteredCamera();
  }
  static_cast<void>(
      renderer->SetLogicalSize(mode == Mode::Logical ? 640 : 0, mode == Mode::Logical ? 360 : 0));
  static_cast<void>(renderer->SetCamera(nullptr));
  if (camera) {
    auto cam = node::NewCamera2D(renderer, camera);
    cam->Position = {3.5, -2.25};
    cam->Zoom = 1.25;
    static_cast<void>(cam->Enable());
    root->AddChild(cam);
    static_cast<void>(root->Update());  // the camera node copies itself in
  }
  AddSprites(*root, texture, n);
  return root;
}

// The hand-made loop copies what ours sends: the same rectangles, read back
// from the view the renderer would use.
std::vector<RawCopy> ViewCopies(const sdl::SdlRenderer2D& renderer, std::size_t n) {
  std::vector<RawCopy> copies;
  copies.reserve(n);
  const rendering::View view = renderer.GetView();
  const sapling::core::Vector2 ppu = rendering::PixelsPerUnit(view);
  for (std::size_t i = 0; i < n; ++i) {
    const rendering::PixelRect r = rendering::PlaceRect(bench::SpritePosition(i), 32, 32, view);
    copies.push_back({{r.X, r.Y, r.W, r.H},
                      static_cast<double>(i % 360),
                      {rendering::ToPixel(16 * ppu.X), rendering::ToPixel(16 * ppu.Y)}});
  }
  return copies;
}

// Our pass over the hand-made one in one view, a round at a time.
std::vector<double> ViewRatios(const std::shared_ptr<sdl::SdlRenderer2D>& renderer,
                               const std::shared_ptr<sdl::SdlTexture2D>& texture, Mode mode,
                               std::size_t n, int rounds) {
  const auto root = NewViewRoot(renderer, texture, mode, n);
  const std::vector<RawCopy> copies = ViewCopies(*renderer, n);
  SDL_Renderer* const sdlRenderer = renderer->GetRenderer();
  SDL_Texture* const sdlTexture = texture->GetSdlTexture();
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    // Presented between passes so SDL's queue never grows; not timed.
    const auto t0 = Clock::now();
    PassOurs(*root, *renderer);
    const auto t1 = Clock::now();
    static_cast<void>(renderer->Draw());
    const auto t2 = Clock::now();
    PassRaw(sdlRenderer, sdlTexture, copies);
    const auto t3 = Clock::now();
    static_cast<void>(renderer->Draw());
    ratios.push_back(Seconds(t1 - t0) / Seconds(t3 - t2));
  }
  return ratios;
}

// The batch's sizes and rounds: one size for a smoke or callgrind run.
void RunBatches(bool smoke, bool callgrind) {
  std::vector<std::size_t> sizes{1000};
  if (!smoke && !callgrind) {
    sizes = {1000, 10000, 50000};
  }
  for (const std::size_t count : sizes) {
    int rounds = count >= 50000 ? 15 : 25;
    if (callgrind) {
      rounds = 3;
    } else if (smoke) {
      rounds = 5;
    }
    BatchRounds(count, rounds, callgrind);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  bool callgrind = false;
  std::string only;
  if (!bench::ParseArgs(argc, argv,
                        {bench::Flag("--smoke", smoke),
                         bench::Flag("--callgrind", callgrind),
                         {"--only=", [&only](const char* value) { only = value; }}},
                        "[--smoke] [--callgrind] [--only=VIEW]")) {
    return 2;
  }
  const auto renderer =
      sdl::NewSdlRenderer2D(sdl::SdlRenderer2DInput{"Draw path", 1280, 720, false});
  if (!renderer) {
    Die("renderer");
  }
  const auto texture = MakeTexture(renderer);
  const std::size_t n = callgrind ? 1000 : (smoke ? 1000 : 10000);
  const int rounds = callgrind ? 3 : (smoke ? 5 : 31);
  const std::pair<Mode, const char*> modes[] = {{Mode::Plain, "no_camera"},
                                                {Mode::Standard, "standard_camera"},
                                                {Mode::Centered, "centered_camera"},
                                                {Mode::Logical, "logical_screen"}};
  for (const auto& [mode, name] : modes) {
    if (!only.empty() && only != name) {
      continue;
    }
    const std::vector<double> ratios = ViewRatios(renderer, texture, mode, n, rounds);
    if (!callgrind) {
      bench::PrintRatio(std::string("draw_path_") + name + "_" + std::to_string(n),
                        bench::Median(ratios), "report");
    }
  }
  if (only.empty() || only == "batch") {
    RunBatches(smoke, callgrind);
  }
  return 0;
}
