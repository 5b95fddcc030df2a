// The heap kept between frames against glibc's own trimming: the sprite-mark
// (N sprites of 32x32, moved and turned every frame, 1280x720) through the
// real frame loop, once with the renderer keeping the heap and once with it
// opted out. The setting is the process's, so every block runs in a child
// process of its own, made fresh, the two kinds alternated (ABBA).
//
// Figures: page faults per frame both ways (the whole process's and the main
// thread's, getrusage's ru_minflt), and the ratio of frame times and of
// main-thread CPU per frame, kept over trimmed (below 1: keeping is faster).

#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

namespace sdl = sapling::sdl;
namespace node = sapling::node;

struct Block {
  double seconds = 0;     // wall time of the timed frames
  double mainCpu = 0;     // main thread's CPU time over them
  double faults = 0;      // the process's minor faults over them
  double mainFaults = 0;  // the main thread's
  double peakKiB = 0;     // the child's peak resident size
  int kept = -1;          // IsHeapKept after the renderer was made
};

// One block in this (child) process: make the renderer, the sprites, warm up,
// then time `frames` frames.
Block RunBlock(bool keep, std::size_t n, int frames, const std::string& bmp) {
  Block block;
  sdl::SdlRenderer2DInput input{"Heap bench", 1280, 720, false};
  input.KeepHeap = keep;
  const std::shared_ptr<sdl::SdlRenderer2D> renderer = sdl::NewSdlRenderer2D(input);
  if (!renderer) {
    return block;
  }
  block.kept = sdl::IsHeapKept() ? 1 : 0;
  const auto keys = sdl::NewSdlInputHandler();
  const auto texture = sdl::NewSdlTexture2D(renderer, bmp);
  if (!texture) {
    block.kept = -1;
    return block;
  }
  const auto root = node::NewNode();
  for (std::size_t i = 0; i < n; ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->Position = bench::SpritePosition(i);
    node::Sprite2D* const self = sprite.get();
    const double step = 0.5 + static_cast<double>(i % 7) * 0.25;
    sprite->OnUpdate([self, step] {
      self->Position.X = std::fmod(self->Position.X + step, 1280.0);
      self->Rotation += 0.02;
      return sapling::core::Error{};
    });
    root->AddChild(std::move(sprite));
  }
  const auto frame = [&] {
    if (sapling::RunFrame(*root, *renderer, *keys)) {
      std::fprintf(stderr, "heap bench: a frame failed\n");
      std::_Exit(1);
    }
  };
  for (int i = 0; i < 10; ++i) {
    frame();
  }
  const long faults = bench::MinorFaults(RUSAGE_SELF);
  const long mainFaults = bench::MinorFaults(RUSAGE_THREAD);
  const double cpu = bench::ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    frame();
  }
  block.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  block.mainCpu = bench::ThreadCpuSeconds() - cpu;
  block.faults = static_cast<double>(bench::MinorFaults(RUSAGE_SELF) - faults) / frames;
  block.mainFaults = static_cast<double>(bench::MinorFaults(RUSAGE_THREAD) - mainFaults) / frames;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  block.peakKiB = static_cast<double>(usage.ru_maxrss);
  return block;
}

// The block run in a fresh child process, its result back through a pipe.
Block InChild(bool keep, std::size_t n, int frames, const std::string& bmp) {
  Block block;
  const bool done =
      bench::InChild(block, [&](Block& into) { into = RunBlock(keep, n, frames, bmp); });
  if (!done || block.kept != (keep ? 1 : 0)) {
    std::fprintf(stderr, "heap bench: a %s block failed (kept %d)\n", keep ? "kept" : "trimmed",
                 block.kept);
    std::exit(1);
  }
  return block;
}

std::vector<double> Field(const std::vector<Block>& blocks, double Block::*field, int frames) {
  std::vector<double> out;
  out.reserve(blocks.size());
  for (const Block& b : blocks) {
    out.push_back(b.*field / (field == &Block::seconds || field == &Block::mainCpu ? frames : 1));
  }
  return out;
}

std::vector<double> Ratios(const std::vector<Block>& kept, const std::vector<Block>& trimmed,
                           double Block::*field) {
  std::vector<double> out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out.push_back(kept[i].*field / trimmed[i].*field);
  }
  return out;
}

// Kept against trimmed at one size: rounds of the two kinds alternated,
// then the figures.
void ReportSize(std::size_t n, int rounds, bool smoke, const std::string& bmp) {
  const int frames = smoke ? 20 : (n >= 50000 ? 60 : 150);
  std::vector<Block> kept;
  std::vector<Block> trimmed;
  bench::Alternate(
      rounds, [&] { kept.push_back(InChild(true, n, frames, bmp)); },
      [&] { trimmed.push_back(InChild(false, n, frames, bmp)); });
  const auto median = [frames](const std::vector<Block>& blocks, double Block::*field) {
    return bench::Median(Field(blocks, field, frames));
  };
  const auto time = Ratios(kept, trimmed, &Block::seconds);
  const auto cpu = Ratios(kept, trimmed, &Block::mainCpu);
  const auto [timeLow, timeHigh] = std::minmax_element(time.begin(), time.end());
  const auto [cpuLow, cpuHigh] = std::minmax_element(cpu.begin(), cpu.end());
  std::fprintf(stderr,
               "heap bench: N=%zu, %d rounds of %d frames: kept %.1f fps, %.2f ms main CPU, "
               "peak %.0f MiB; trimmed %.1f fps, %.2f ms main CPU, peak %.0f MiB; time ratio "
               "%.3f to %.3f, main CPU ratio %.3f to %.3f\n",
               n, rounds, frames, 1 / median(kept, &Block::seconds),
               1e3 * median(kept, &Block::mainCpu), median(kept, &Block::peakKiB) / 1024,
               1 / median(trimmed, &Block::seconds), 1e3 * median(trimmed, &Block::mainCpu),
               median(trimmed, &Block::peakKiB) / 1024, *timeLow, *timeHigh, *cpuLow, *cpuHigh);
  std::printf("count heap_faults_per_frame_kept_%zu %.1f target report\n", n,
              median(kept, &Block::faults));
  std::printf("count heap_faults_per_frame_trimmed_%zu %.1f target report\n", n,
              median(trimmed, &Block::faults));
  std::printf("count heap_main_faults_per_frame_kept_%zu %.1f target report\n", n,
              median(kept, &Block::mainFaults));
  std::printf("count heap_main_faults_per_frame_trimmed_%zu %.1f target report\n", n,
              median(trimmed, &Block::mainFaults));
  bench::PrintRatio(bench::Sized("heap_kept_frame_time", static_cast<long long>(n)),
                    bench::Median(time), "report");
  bench::PrintRatio(bench::Sized("heap_kept_main_cpu", static_cast<long long>(n)),
                    bench::Median(cpu), "1.0");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<std::size_t> sizes{10000, 50000};
  int rounds = 0;
  if (!bench::ParseArgs(argc, argv,
                        {bench::Flag("--smoke", smoke),
                         {"--size=",
                          [&sizes](const char* v) {
                            sizes = {static_cast<std::size_t>(std::strtoull(v, nullptr, 10))};
                          }},
                         {"--rounds=", [&rounds](const char* v) { rounds = std::atoi(v); }}},
                        "[--smoke] [--size=N] [--rounds=R]")) {
    return 2;
  }
  if (smoke && sizes.size() > 1) {
    sizes = {10000};
  }
  if (rounds <= 0) {
    rounds = smoke ? 2 : 8;
  }
  // The caller's own choice would make both kinds of block the same.
  unsetenv("SAPLING_KEEP_HEAP");
  bench::TempDir dir("sapling-heap-bench");
  if (!dir.Made()) {
    return 1;
  }
  const std::string bmp = dir.File("sprite.bmp");
  // Drawn in a child too: the parent stays free of SDL, so every block's
  // process starts alike.
  if (!bench::WriteSpriteMarkInChild(bmp)) {
    std::fprintf(stderr, "heap bench: no sprite bitmap\n");
    return 1;
  }
  for (std::size_t n : sizes) {
    ReportSize(n, rounds, smoke, bmp);
  }
  return 0;
}
