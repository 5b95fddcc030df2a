// Heap traffic of the frame loop. A counting global operator new sits under
// the whole binary; the figures are the allocations made by 1000 frames of
// the sample scene's callbacks over 10000 nodes after one warm-up frame, and
// the bytes one sprite with one update callback holds.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "game/game.hpp"
#include "sapling/core/error.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/frame_time.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "support.hpp"

namespace {

// Counters of the replaced allocation functions. One thread touches them, but
// nothing stops a library from allocating on another, hence the atomics.
struct HeapCounters {
  std::uint64_t allocations = 0;
  std::int64_t liveBytes = 0;
};
HeapCounters counters;

// Each block carries its requested size in front of it so delete can take it
// off the live count; the header is as large as the alignment asked for.
void* CountedAlloc(std::size_t size, std::size_t align) {
  const std::size_t header = align < 16 ? 16 : align;
  void* base = align <= 16 ? std::malloc(header + size)
                           : std::aligned_alloc(align, (header + size + align - 1) / align * align);
  if (base == nullptr) {
    return nullptr;
  }
  __atomic_add_fetch(&counters.allocations, 1, __ATOMIC_RELAXED);
  __atomic_add_fetch(&counters.liveBytes, static_cast<std::int64_t>(size), __ATOMIC_RELAXED);
  auto* user = static_cast<unsigned char*>(base) + header;
  std::memcpy(user - sizeof(std::size_t), &size, sizeof size);
  return user;
}

void CountedFree(void* p, std::size_t align) noexcept {
  if (p == nullptr) {
    return;
  }
  const std::size_t header = align < 16 ? 16 : align;
  auto* user = static_cast<unsigned char*>(p);
  std::size_t size = 0;
  std::memcpy(&size, user - sizeof(std::size_t), sizeof size);
  __atomic_sub_fetch(&counters.liveBytes, static_cast<std::int64_t>(size), __ATOMIC_RELAXED);
  std::free(user - header);
}

void* CountedNew(std::size_t size, std::size_t align) {
  void* p = CountedAlloc(size == 0 ? 1 : size, align);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return CountedNew(size, kPlain); }
void* operator new[](std::size_t size) { return CountedNew(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size == 0 ? 1 : size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size == 0 ? 1 : size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return CountedNew(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return CountedNew(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { CountedFree(p, kPlain); }
void operator delete[](void* p) noexcept { CountedFree(p, kPlain); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p, kPlain); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p, kPlain); }
void operator delete(void* p, std::align_val_t align) noexcept {
  CountedFree(p, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::align_val_t align) noexcept {
  CountedFree(p, static_cast<std::size_t>(align));
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
  CountedFree(p, static_cast<std::size_t>(align));
}
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept {
  CountedFree(p, static_cast<std::size_t>(align));
}

namespace {

namespace core = sapling::core;
namespace node = sapling::node;

std::uint64_t Allocations() { return __atomic_load_n(&counters.allocations, __ATOMIC_RELAXED); }
std::int64_t LiveBytes() { return __atomic_load_n(&counters.liveBytes, __ATOMIC_RELAXED); }

// The sample scene, widened: its camera node and controller, then sprites
// with the sample sprite's callback until the scene has `nodes` nodes.
struct Scene {
  std::shared_ptr<sapling::rendering::Renderer2D> renderer = bench::NewCountingRenderer();
  std::shared_ptr<sapling::input::InputHandler> input = bench::NewScriptedInput();
  std::shared_ptr<node::Node> root = node::NewNode();
};

// One frame of the library's loop; a failing step ends the benchmark.
void Frame(Scene& scene) {
  if (const sapling::FrameResult result =
          sapling::RunFrame(*scene.root, *scene.renderer, *scene.input)) {
    std::fprintf(stderr, "alloc bench: %s\n", result.Message().c_str());
    std::exit(1);
  }
}

void BuildScene(Scene& scene, std::size_t nodes) {
  scene.root->Name = "Root";
  auto texture = bench::NewFixedTexture(160, 160);
  auto camera = node::NewCamera2D(scene.renderer, sapling::rendering::NewStandardCamera());
  node::Camera2D* const cameraSelf = camera.get();
  camera->OnReady([cameraSelf]() -> core::Error { return cameraSelf->Enable(); });
  scene.root->AddChild(camera);

  std::vector<std::shared_ptr<node::Sprite2D>> sprites;
  for (std::size_t i = 0; i + 2 < nodes; ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->Name = "Gopher";
    sprite->Position = bench::SpritePosition(i);
    sprite->OnUpdate(game::SpriteUpdate(sprite.get(), scene.input));
    sprites.push_back(std::move(sprite));
  }
  auto controller = node::NewNode();
  controller->Name = "Controller";
  controller->SetProcessMode(node::ActiveProcessMode);
  controller->OnUpdate(game::ControllerUpdate(sprites.front(), scene.input));
  scene.root->AddChild(controller);
  for (auto& sprite : sprites) {
    scene.root->AddChild(sprite);
  }
}

constexpr std::size_t kNodes = 10000;

// Allocations over `frames` frames of the scene, after a warm-up; false
// (said why) when the sprites did not all draw.
bool CountFrames(Scene& scene, int frames, std::uint64_t& allocations) {
  Frame(scene);  // warm-up
  const std::uint64_t drawsBefore = bench::DrawCalls(*scene.renderer);
  const std::uint64_t before = Allocations();
  for (int f = 0; f < frames; ++f) {
    Frame(scene);
    benchmark::ClobberMemory();
  }
  allocations = Allocations() - before;
  const std::uint64_t draws = bench::DrawCalls(*scene.renderer) - drawsBefore;
  // Every sprite draws once a frame: a scene that stopped drawing would also
  // stop allocating, so this guards the figure.
  if (draws != static_cast<std::uint64_t>(frames) * (kNodes - 2)) {
    std::fprintf(stderr, "expected %zu draws per frame, saw %llu in %d frames\n", kNodes - 2,
                 static_cast<unsigned long long>(draws), frames);
    return false;
  }
  std::fprintf(stderr, "allocations: %llu in %d frames over %zu nodes\n",
               static_cast<unsigned long long>(allocations), frames, kNodes);
  return true;
}

// The same frames through the game loop with its clock and a 60 fps cap;
// the sleeper is told its deadlines and returns at once.
bool CountLoopFrames(Scene& scene, int frames, std::uint64_t& loopAllocations) {
  std::uint64_t sleeps = 0;
  sapling::GameLoopOptions options;
  options.TargetFps = 60;
  options.SleepUntil = [&sleeps](sapling::LoopClock::time_point) { ++sleeps; };
  sapling::GameLoop loop(*scene.root, *scene.renderer, *scene.input, std::move(options));
  scene.root->OnUpdate([&loop, frames]() -> core::Error {
    if (loop.Time().Frame + 1 == static_cast<std::uint64_t>(frames)) {
      loop.Stop();
    }
    return core::NoError();
  });
  const std::uint64_t loopBefore = Allocations();
  if (const sapling::FrameResult end = loop.Run()) {
    std::fprintf(stderr, "alloc bench: %s\n", end.Message().c_str());
    return false;
  }
  loopAllocations = Allocations() - loopBefore;
  if (loop.Time().Frame + 1 != static_cast<std::uint64_t>(frames) || sleeps == 0) {
    const std::uint64_t ran = loop.Time().Frame + 1;
    std::fprintf(stderr, "the loop ran %llu frames and slept %llu times\n",
                 static_cast<unsigned long long>(ran), static_cast<unsigned long long>(sleeps));
    return false;
  }
  std::fprintf(stderr, "allocations: %llu in %d frames of the game loop\n",
               static_cast<unsigned long long>(loopAllocations), frames);
  return true;
}

// A sorted draw: 100000 sprites with random ZIndex. The first pass grows
// the sorting buffers; the passes after it allocate nothing.
bool CountSortedDraws(int sortedFrames, std::uint64_t& sortedAllocations) {
  constexpr std::size_t kSorted = 100000;
  auto sortedTexture = bench::NewFixedTexture(16, 16);
  auto sortedRoot = node::NewNode();
  for (std::size_t i = 0; i < kSorted; ++i) {
    auto sprite = node::NewSprite2D(sortedTexture);
    sprite->ZIndex = static_cast<int>((i * 2654435761U) % 2001) - 1000;
    sortedRoot->AddChild(std::move(sprite));
  }
  auto sortedRenderer = bench::NewCountingRenderer();
  if (sortedRoot->Draw(*sortedRenderer)) {
    std::fprintf(stderr, "alloc bench: the sorted pass failed\n");
    return false;
  }
  const std::uint64_t sortedBefore = Allocations();
  for (int f = 0; f < sortedFrames; ++f) {
    if (sortedRoot->Draw(*sortedRenderer)) {
      std::fprintf(stderr, "alloc bench: the sorted pass failed\n");
      return false;
    }
  }
  sortedAllocations = Allocations() - sortedBefore;
  return true;
}

// Bytes per sprite: live heap growth over many detached sprites, each with
// one update callback like the sample's; the holding vector is reserved
// beforehand so only the sprites count.
double BytesPerSprite(const Scene& scene) {
  constexpr std::size_t kSprites = 10000;
  auto texture = bench::NewFixedTexture(160, 160);
  std::vector<std::shared_ptr<node::Sprite2D>> held;
  held.reserve(kSprites);
  const std::int64_t liveBefore = LiveBytes();
  for (std::size_t i = 0; i < kSprites; ++i) {
    auto sprite = node::NewSprite2D(texture);
    sprite->OnUpdate(game::SpriteUpdate(sprite.get(), scene.input));
    held.push_back(std::move(sprite));
  }
  return static_cast<double>(LiveBytes() - liveBefore) / static_cast<double>(kSprites);
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    smoke = smoke || std::strcmp(argv[i], "--smoke") == 0;
  }
  const int frames = smoke ? 200 : 1000;
  Scene scene;
  BuildScene(scene, kNodes);
  if (scene.root->GetChildCount() != kNodes) {
    std::fprintf(stderr, "scene has %zu children, wanted %zu\n", scene.root->GetChildCount(),
                 kNodes);
    return 1;
  }
  std::uint64_t allocations = 0;
  std::uint64_t loopAllocations = 0;
  std::uint64_t sortedAllocations = 0;
  const int sortedFrames = smoke ? 5 : 50;
  if (!CountFrames(scene, frames, allocations) ||
      !CountLoopFrames(scene, frames, loopAllocations) ||
      !CountSortedDraws(sortedFrames, sortedAllocations)) {
    return 1;
  }
  const double bytesPerSprite = BytesPerSprite(scene);
  std::fprintf(stderr, "sizeof(Sprite2D) = %zu, sizeof(Node) = %zu\n", sizeof(node::Sprite2D),
               sizeof(node::Node));

  std::printf("count allocations_per_frame %g target 0\n",
              static_cast<double>(allocations) / frames);
  std::printf("count allocations_per_loop_frame %g target 0\n",
              static_cast<double>(loopAllocations) / frames);
  std::printf("count allocations_per_sorted_draw %g target 0\n",
              static_cast<double>(sortedAllocations) / sortedFrames);
  std::printf("bytes bytes_per_sprite %.0f target report\n", bytesPerSprite);
  return 0;
}
