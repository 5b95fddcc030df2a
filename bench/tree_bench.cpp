// The update and draw passes of the node tree against their floors: the same
// callbacks called from a flat vector, and the same DrawTexture2D calls with
// inputs worked out beforehand. Prints one "ratio" line per size, ours over
// the floor by median CPU time, and can write the per-node times for a plot.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "driver.hpp"
#include "google_run.hpp"
#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "support.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;

// One trivial callback, shared in shape by the tree and its floor.
node::UpdateCallback TrivialCallback(std::uint64_t* counter) {
  return [counter]() -> core::Error {
    ++*counter;
    return core::NoError();
  };
}

// What the update walk keeps and reads of a leaf whose update is its one
// callback: the callback itself, the byte that picks the leaf's path and the
// bit that says whether it processes. The floor walks these in an array, in
// memory order, and does the same tests and the same call.
struct FloorNode {
  node::UpdateCallback callback;
  std::uint8_t path = 0;
  std::uint8_t flags = 0;
};
constexpr std::uint8_t kCallbackPath = 1;
constexpr std::uint8_t kProcessing = 1;

// Scenes are built once per size and kept: building a million nodes for each
// repetition would cost more than measuring them.
struct UpdateScene {
  std::uint64_t counter = 0;
  std::shared_ptr<node::Node> root;
  std::vector<FloorNode> floor;
};

// How the scene's nodes are made: by NewNode, as a game's tree is (from the
// node pool), or by std::make_shared, as a game's own node kinds are (each
// on its own in the heap).
enum class Made : std::uint8_t { ByNewNode, ByMakeShared };

UpdateScene& GetUpdateScene(std::int64_t n, Made made = Made::ByNewNode) {
  static std::map<std::pair<std::int64_t, Made>, std::unique_ptr<UpdateScene>> scenes;
  auto& scene = scenes[{n, made}];
  if (!scene) {
    scene = std::make_unique<UpdateScene>();
    scene->root = node::NewNode();
    scene->root->Name = "Root";
    scene->floor.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      auto child = made == Made::ByNewNode ? node::NewNode() : std::make_shared<node::Node>();
      child->OnUpdate(TrivialCallback(&scene->counter));
      scene->root->AddChild(std::move(child));
      scene->floor.push_back(
          FloorNode{TrivialCallback(&scene->counter), kCallbackPath, kProcessing});
    }
  }
  return *scene;
}

// CPU time per iteration of every repetition, in the order they ran, so that
// a figure's spread can pair our k-th repetition with the floor's k-th: with
// the repetitions interleaved at random both fall in the same stretch of the
// run.
std::map<std::string, std::vector<double>>& Repetitions() {
  static std::map<std::string, std::vector<double>> all;
  return all;
}

void KeepRepetition(const std::string& name, double start, std::int64_t iterations) {
  if (iterations > 0) {
    Repetitions()[name].push_back((bench::ThreadCpuSeconds() - start) /
                                  static_cast<double>(iterations));
  }
}

void CheckCount(benchmark::State& state, std::uint64_t got, std::int64_t perIteration) {
  const auto want =
      static_cast<std::uint64_t>(state.iterations()) * static_cast<std::uint64_t>(perIteration);
  if (got != want) {
    state.SkipWithError("the pass did not make exactly one call per node and iteration");
  }
}

void BM_UpdatePass(benchmark::State& state) {
  const Made made = state.range(1) == 0 ? Made::ByNewNode : Made::ByMakeShared;
  UpdateScene& scene = GetUpdateScene(state.range(0), made);
  node::Node& root = *scene.root;
  scene.counter = 0;
  const double start = bench::ThreadCpuSeconds();
  for (auto _ : state) {
    core::Error err = root.Update();
    if (err) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    benchmark::ClobberMemory();
  }
  KeepRepetition(
      (made == Made::ByNewNode ? "update_pass/" : "update_heap/") + std::to_string(state.range(0)),
      start, state.iterations());
  CheckCount(state, scene.counter, state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UpdateFloor(benchmark::State& state) {
  UpdateScene& scene = GetUpdateScene(state.range(0));
  std::vector<FloorNode>* floor = &scene.floor;
  benchmark::DoNotOptimize(floor);
  scene.counter = 0;
  const double start = bench::ThreadCpuSeconds();
  for (auto _ : state) {
    for (FloorNode& leaf : *floor) {
      if (leaf.path != kCallbackPath || (leaf.flags & kProcessing) == 0) {
        continue;
      }
      core::Error err = leaf.callback();
      if (err) {
        state.SkipWithError(err.Message().c_str());
        break;
      }
    }
    benchmark::ClobberMemory();
  }
  KeepRepetition("update_floor/" + std::to_string(state.range(0)), start, state.iterations());
  CheckCount(state, scene.counter, state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct DrawScene {
  std::shared_ptr<rendering::Renderer2D> renderer = bench::NewCountingRenderer();
  std::shared_ptr<rendering::Texture2D> texture = bench::NewFixedTexture(160, 160);
  std::shared_ptr<node::Node> root;
  std::vector<rendering::DrawTexture2DInput> inputs;
};

// The scene's sprites: kPlain as they come; kSorted with a ZIndex drawn at
// random from -1000 to 1000, the same in every run, so the pass sorts;
// kFields tinted, scaled and placed by their center, so each draw takes the
// full path (DrawTexture2DEx) instead of the plain one.
enum DrawMode : std::int64_t { kPlain = 0, kSorted = 1, kFields = 2 };

DrawScene& GetDrawScene(std::int64_t n, std::int64_t mode = kPlain) {
  static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<DrawScene>> scenes;
  auto& scene = scenes[{n, mode}];
  if (!scene) {
    scene = std::make_unique<DrawScene>();
    scene->root = node::NewNode();
    scene->root->Name = "Root";
    scene->inputs.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      auto sprite = node::NewSprite2D(scene->texture);
      sprite->Position = bench::SpritePosition(static_cast<std::size_t>(i));
      sprite->Rotation = static_cast<double>(i % 360);
      if (mode == kSorted) {
        sprite->ZIndex =
            static_cast<int>((static_cast<std::uint64_t>(i) * 2654435761U) % 2001) - 1000;
      } else if (mode == kFields) {
        sprite->Tint = {255, 200, 200, 255};
        sprite->Scale = {2, 2};
        sprite->Origin = core::Vector2{80, 80};
      }
      scene->root->AddChild(sprite);
      scene->inputs.push_back(
          rendering::DrawTexture2DInput{scene->texture.get(), scene->texture->GetRect(),
                                        sprite->GetGlobalPosition(), sprite->Rotation});
    }
  }
  return *scene;
}

void BM_DrawPass(benchmark::State& state) {
  DrawScene& scene = GetDrawScene(state.range(0), state.range(1));
  node::Node& root = *scene.root;
  rendering::Renderer2D* renderer = scene.renderer.get();
  benchmark::DoNotOptimize(renderer);
  const std::uint64_t before = bench::DrawCalls(*renderer);
  const double start = bench::ThreadCpuSeconds();
  for (auto _ : state) {
    core::Error err = root.Draw(*renderer);
    if (err) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
    benchmark::ClobberMemory();
  }
  KeepRepetition("draw_" + std::to_string(state.range(1)) + "/" + std::to_string(state.range(0)),
                 start, state.iterations());
  CheckCount(state, bench::DrawCalls(*renderer) - before, state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DrawFloor(benchmark::State& state) {
  DrawScene& scene = GetDrawScene(state.range(0));
  rendering::Renderer2D* renderer = scene.renderer.get();
  const std::vector<rendering::DrawTexture2DInput>* inputs = &scene.inputs;
  benchmark::DoNotOptimize(renderer);
  benchmark::DoNotOptimize(inputs);
  const std::uint64_t before = bench::DrawCalls(*renderer);
  const double start = bench::ThreadCpuSeconds();
  for (auto _ : state) {
    for (const auto& input : *inputs) {
      core::Error err = renderer->DrawTexture2D(input);
      if (err) {
        state.SkipWithError(err.Message().c_str());
        break;
      }
    }
    benchmark::ClobberMemory();
  }
  KeepRepetition("draw_floor/" + std::to_string(state.range(0)), start, state.iterations());
  CheckCount(state, bench::DrawCalls(*renderer) - before, state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

struct Options {
  bool smoke = false;
  std::string plotData;
};

std::vector<std::int64_t> UpdateSizes(bool smoke) {
  return smoke ? std::vector<std::int64_t>{1000, 100000}
               : std::vector<std::int64_t>{1000, 10000, 100000, 1000000};
}

std::vector<std::int64_t> DrawSizes(bool smoke) {
  return smoke ? std::vector<std::int64_t>{1000, 100000}
               : std::vector<std::int64_t>{1000, 10000, 100000};
}

bool IsFigureSize(std::int64_t n) { return n != 10000; }

void RegisterAll(bool smoke) {
  for (std::int64_t n : UpdateSizes(smoke)) {
    benchmark::RegisterBenchmark("update_pass", BM_UpdatePass)
        ->Args({n, 0})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("update_heap", BM_UpdatePass)
        ->Args({n, 1})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("update_floor", BM_UpdateFloor)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
  }
  for (std::int64_t n : DrawSizes(smoke)) {
    benchmark::RegisterBenchmark("draw_pass", BM_DrawPass)
        ->Args({n, kPlain})
        ->Unit(benchmark::kMicrosecond);
    if (IsFigureSize(n)) {
      benchmark::RegisterBenchmark("draw_sorted", BM_DrawPass)
          ->Args({n, kSorted})
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("draw_fields", BM_DrawPass)
        ->Args({n, kFields})
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("draw_floor", BM_DrawFloor)->Arg(n)->Unit(benchmark::kMicrosecond);
  }
}

// The figures of one run; `missing` is set when a median is not in it.
class Report {
 public:
  Report(const bench::MedianReporter& medians, std::FILE* plotFile)
      : reporter(medians), plot(plotFile) {}

  // Ours over the floor per pass; the plot gets every size, the figures
  // every size or only the figure sizes.
  void Passes(const char* pass, const std::vector<std::int64_t>& sizes, bool everySize,
              const char* target) {
    for (std::int64_t n : sizes) {
      const double ours = perNode(std::string(pass) + "_pass", n);
      const double floor = perNode(std::string(pass) + "_floor", n);
      if (ours <= 0 || floor <= 0) {
        missing = true;
        continue;
      }
      if (plot != nullptr) {
        std::fprintf(plot, "%s %lld %.4f %.4f\n", pass, static_cast<long long>(n), ours, floor);
      }
      if (everySize || IsFigureSize(n)) {
        bench::PrintRatio(bench::Sized(std::string(pass) + "_pass", n), ours / floor, target);
      }
    }
  }

  // The same tree with every node made by std::make_shared: what the pool
  // saves, and what a game's own node kinds still cost.
  void Heap(const std::vector<std::int64_t>& sizes) {
    for (std::int64_t n : sizes) {
      const double heap = perNode("update_heap", n);
      const double floor = perNode("update_floor", n);
      if (heap <= 0 || floor <= 0) {
        missing = true;
        continue;
      }
      bench::PrintRatio(bench::Sized("update_heap", n), heap / floor, "report");
      bench::PrintSpread(bench::Sized("update_heap", n),
                         RepetitionSpread("update_heap/", "update_floor/", n));
    }
  }

  // A draw pass's kind over the plain pass, at the figure sizes: what the
  // drawing fields cost a sprite (the region clipped, the origin placed and
  // the full call made), and random ZIndex against every ZIndex 0.
  void OverPlain(const char* name, const char* figure, std::int64_t mode,
                 const std::vector<std::int64_t>& sizes, const char* target) {
    for (std::int64_t n : sizes) {
      if (!IsFigureSize(n) && mode == kSorted) {
        continue;
      }
      const double ours = median(name, n, mode);
      const double plain = median("draw_pass", n, kPlain);
      if (ours <= 0 || plain <= 0) {
        missing = true;
      } else if (IsFigureSize(n)) {
        bench::PrintRatio(bench::Sized(figure, n), ours / plain, target);
      }
    }
  }

  // The middle half of ours over the floor, repetition by repetition.
  static bench::Spread RepetitionSpread(const std::string& ours, const std::string& floor,
                                        std::int64_t n) {
    return bench::PairedSpread(Repetitions()[ours + std::to_string(n)],
                               Repetitions()[floor + std::to_string(n)]);
  }

  bool missing = false;

 private:
  // Times are in microseconds per pass; the plot wants nanoseconds per node.
  [[nodiscard]] double perNode(const std::string& name, std::int64_t n) const {
    const std::string key = name + "/" + std::to_string(n);
    const double* found = reporter.Find(key);
    if (found == nullptr) {
      found = reporter.Find(key + "/0");
    }
    if (found == nullptr) {
      found = reporter.Find(key + "/1");
    }
    return found == nullptr ? -1.0 : *found * 1000.0 / static_cast<double>(n);
  }

  [[nodiscard]] double median(const char* name, std::int64_t n, std::int64_t mode) const {
    const double* const found =
        reporter.Find(std::string(name) + "/" + std::to_string(n) + "/" + std::to_string(mode));
    return found == nullptr ? -1.0 : *found;
  }

  const bench::MedianReporter& reporter;
  std::FILE* plot;
};

// Every figure of the run; false when a median is missing.
bool PrintFigures(const bench::MedianReporter& reporter, const Options& options) {
  std::FILE* plot = options.plotData.empty() ? nullptr : std::fopen(options.plotData.c_str(), "w");
  if (plot != nullptr) {
    std::fprintf(plot, "# pass N ours_ns_per_node floor_ns_per_node\n");
  }
  Report report(reporter, plot);
  // The update floor does the walk's own per-leaf work, so its ratio is the
  // cost of reaching the nodes: at every size, with its spread.
  report.Passes("update", UpdateSizes(options.smoke), true, "3");
  for (std::int64_t n : UpdateSizes(options.smoke)) {
    bench::PrintSpread(bench::Sized("update_pass", n),
                       Report::RepetitionSpread("update_pass/", "update_floor/", n));
  }
  report.Heap(UpdateSizes(options.smoke));
  report.Passes("draw", DrawSizes(options.smoke), false, "1.5");
  for (std::int64_t n : DrawSizes(options.smoke)) {
    if (IsFigureSize(n)) {
      bench::PrintSpread(
          bench::Sized("draw_pass", n),
          Report::RepetitionSpread("draw_" + std::to_string(kPlain) + "/", "draw_floor/", n));
    }
  }
  report.OverPlain("draw_fields", "draw_fields", kFields, DrawSizes(options.smoke), "report");
  report.OverPlain("draw_sorted", "draw_sorted", kSorted, DrawSizes(options.smoke), "1.5");
  if (plot != nullptr) {
    std::fclose(plot);
  }
  return !report.missing;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<char*> rest{argv[0]};
  static_cast<void>(bench::ParseArgs(
      argc, argv,
      {bench::Flag("--smoke", options.smoke),
       {"--plot-data=", [&options](const char* value) { options.plotData = value; }}},
      "", &rest));
  // Repetitions of all benchmarks are interleaved at random, so a slow spell
  // of the machine hits ours and the floors alike.
  bench::InitializeInterleaved(rest, options.smoke, 20);
  RegisterAll(options.smoke);
  bench::MedianReporter reporter;
  if (!bench::RunRegistered(reporter)) {
    std::fprintf(stderr, "%d benchmark(s) failed\n", reporter.Errors);
    return 1;
  }
  if (!PrintFigures(reporter, options)) {
    std::fprintf(stderr, "some medians are missing from the run\n");
    return 1;
  }
  return 0;
}
