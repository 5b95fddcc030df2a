// Reading an action against reading one of its keys straight from the
// event tracker, side by side in one run, and the heap traffic of action
// reads (a counting operator new sits under this binary). The pads are SDL's
// own tracker over one virtual pad, so a pad binding costs what it costs in a
// game.
//
// Figures: ratio action_<read>_1_binding (the action over its key) and
// ..._3_bindings_per_binding, target 3; the whole three-binding read,
// reported; count action_read_allocations, target 0.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver.hpp"
#include "google_run.hpp"
#include "sapling/actions/action_map.hpp"
#include "sapling/sdl/event_input_handler.hpp"
#include "sapling/sdl/gamepads.hpp"
#include "sapling/sdl/mouse.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "support.hpp"

namespace {

std::uint64_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  __atomic_add_fetch(&allocations, 1, __ATOMIC_RELAXED);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace actions = sapling::actions;
namespace sdl = sapling::sdl;
using sapling::input::PadAxis;
using sapling::input::PadButton;

struct World {
  std::shared_ptr<sdl::SdlEventInputHandler> events;
  std::shared_ptr<sdl::SdlGamepads> pads;
  std::shared_ptr<actions::ActionMap> map;
  // Read through the contract, as a game's callbacks read the tracker.
  sapling::input::InputHandler* keys = nullptr;
  actions::ActionId oneBinding = actions::NoAction;
  actions::ActionId threeBindings = actions::NoAction;
};

World& TheWorld() {
  static World world;
  return world;
}

bool MakeWorld() {
  World& w = TheWorld();
  w.events = sdl::NewSdlEventInputHandler(nullptr);
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "no game controllers: %s\n", SDL_GetError());
    return false;
  }
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Bench Pad";
  if (SDL_JoystickAttachVirtualEx(&desc) < 0) {
    std::fprintf(stderr, "no virtual pad: %s\n", SDL_GetError());
    return false;
  }
  w.pads = sdl::NewSdlGamepads(nullptr);
  if (!w.pads || w.pads->GetPads().size() != 1) {
    std::fprintf(stderr, "the virtual pad was not opened\n");
    return false;
  }
  w.map = actions::NewActionMap({w.events, sdl::NewSdlMouse(w.events), w.pads});
  w.oneBinding = w.map->AddAction("jump", {actions::KeyBinding(sdl::SCANCODE_SPACE)});
  // A game's usual accept action: two keys and the pad's face button.
  w.threeBindings = w.map->AddAction("accept", {actions::KeyBinding(sdl::SCANCODE_SPACE),
                                                actions::KeyBinding(sdl::SCANCODE_RETURN),
                                                actions::PadButtonBinding(PadButton::South)});
  w.keys = w.events.get();
  (void)w.map->Update();
  return true;
}

// Nothing is held: every binding is looked at, the slowest path of a read.
void BM_KeyDown(benchmark::State& state) {
  auto* keys = TheWorld().keys;
  for (auto _ : state) {
    benchmark::DoNotOptimize(keys->IsKeyDown(sdl::SCANCODE_SPACE));
  }
}
void BM_KeyJustPressed(benchmark::State& state) {
  auto* keys = TheWorld().keys;
  for (auto _ : state) {
    benchmark::DoNotOptimize(keys->IsKeyJustPressed(sdl::SCANCODE_SPACE));
  }
}
void BM_ActionDown(benchmark::State& state) {
  const World& w = TheWorld();
  const actions::ActionId id = state.range(0) == 1 ? w.oneBinding : w.threeBindings;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.map->IsDown(id));
  }
}
void BM_ActionJustPressed(benchmark::State& state) {
  const World& w = TheWorld();
  const actions::ActionId id = state.range(0) == 1 ? w.oneBinding : w.threeBindings;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.map->IsJustPressed(id));
  }
}

// Heap traffic of a frame's worth of reads, after the map's first Update.
std::uint64_t CountReadAllocations() {
  const World& w = TheWorld();
  const std::uint64_t before = __atomic_load_n(&allocations, __ATOMIC_RELAXED);
  bool sink = false;
  for (int i = 0; i < 1000; ++i) {
    for (const actions::ActionId id : {w.oneBinding, w.threeBindings}) {
      sink ^= w.map->IsDown(id) ^ w.map->IsJustPressed(id) ^ w.map->IsJustReleased(id);
      sink ^= w.map->GetStrength(id) > 0.5;
    }
    sink ^= w.map->GetVector(w.oneBinding, w.threeBindings, w.oneBinding, w.threeBindings).X > 0;
  }
  benchmark::DoNotOptimize(sink);
  return __atomic_load_n(&allocations, __ATOMIC_RELAXED) - before;
}

// The action reads over the key reads; false when a median is missing.
bool PrintRatios(const bench::MedianReporter& reporter) {
  bool missing = false;
  // `per` divides ours first: an action of three bindings reads three
  // inputs, so it is held to 3x per binding and its whole cost reported.
  const auto ratio = [&](const char* name, const std::string& ours, const std::string& key,
                         double per, const char* target) {
    const double* const o = reporter.Find(ours);
    const double* const k = reporter.Find(key);
    if (o == nullptr || k == nullptr || *k <= 0) {
      missing = true;
      return;
    }
    bench::PrintRatio(name, *o / per / *k, target);
  };
  ratio("action_down_1_binding", "action_down/1", "key_down/0", 1, "3");
  ratio("action_just_pressed_1_binding", "action_just_pressed/1", "key_just_pressed/0", 1, "3");
  ratio("action_down_3_bindings_per_binding", "action_down/3", "key_down/0", 3, "3");
  ratio("action_just_pressed_3_bindings_per_binding", "action_just_pressed/3", "key_just_pressed/0",
        3, "3");
  ratio("action_down_3_bindings", "action_down/3", "key_down/0", 1, "report");
  ratio("action_just_pressed_3_bindings", "action_just_pressed/3", "key_just_pressed/0", 1,
        "report");
  return !missing;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<char*> rest{argv[0]};
  static_cast<void>(bench::ParseArgs(argc, argv, {bench::Flag("--smoke", smoke)}, "", &rest));
  if (!MakeWorld()) {
    return 1;
  }
  bench::InitializeInterleaved(rest, smoke, 20);
  benchmark::RegisterBenchmark("key_down", BM_KeyDown)->Arg(0);
  benchmark::RegisterBenchmark("key_just_pressed", BM_KeyJustPressed)->Arg(0);
  benchmark::RegisterBenchmark("action_down", BM_ActionDown)->Arg(1)->Arg(3);
  benchmark::RegisterBenchmark("action_just_pressed", BM_ActionJustPressed)->Arg(1)->Arg(3);
  bench::MedianReporter reporter;
  if (!bench::RunRegistered(reporter)) {
    return 1;
  }
  const std::uint64_t reads = CountReadAllocations();
  const bool missing = !PrintRatios(reporter);
  std::printf("count action_read_allocations %llu target 0\n",
              static_cast<unsigned long long>(reads));
  return missing || reads != 0 ? 1 : 0;
}
