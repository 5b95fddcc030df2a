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
// kFields tinted, scaled and placed by their centre, so each draw takes the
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

// Keeps the median of every benchmark as the console shows it.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal: a log file gets plain columns.
  CollectingReporter() : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.error_occurred) {
        ++errors;
      } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medianNs[run.run_name.function_name + "/" + run.run_name.args] =
            run.GetAdjustedCPUTime();  // per iteration, in the run's unit
      }
    }
    ConsoleReporter::ReportRuns(reports);
  }
  std::map<std::string, double> medianNs;
  int errors = 0;
};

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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      options.smoke = true;
    } else if (std::strncmp(argv[i], "--plot-data=", 12) == 0) {
      options.plotData = argv[i] + 12;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Repetitions of all benchmarks are interleaved at random, so a slow spell
  // of the machine hits ours and the floors alike.
  std::string reps = options.smoke ? "--benchmark_repetitions=2" : "--benchmark_repetitions=20";
  std::string minTime = options.smoke ? "--benchmark_min_time=0.02" : "--benchmark_min_time=0.1";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  rest.insert(rest.begin() + 1,
              {reps.data(), minTime.data(), interleave.data(), aggregates.data()});
  int benchArgc = static_cast<int>(rest.size());
  benchmark::Initialize(&benchArgc, rest.data());

  for (std::int64_t n : UpdateSizes(options.smoke)) {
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
  for (std::int64_t n : DrawSizes(options.smoke)) {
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

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (reporter.errors > 0) {
    std::fprintf(stderr, "%d benchmark(s) failed\n", reporter.errors);
    return 1;
  }

  // Times are in microseconds per pass; the plot wants nanoseconds per node.
  auto perNode = [&](const std::string& name, std::int64_t n) {
    auto it = reporter.medianNs.find(name + "/" + std::to_string(n));
    if (it == reporter.medianNs.end()) {
      it = reporter.medianNs.find(name + "/" + std::to_string(n) + "/0");
    }
    if (it == reporter.medianNs.end()) {
      it = reporter.medianNs.find(name + "/" + std::to_string(n) + "/1");
    }
    return it == reporter.medianNs.end() ? -1.0 : it->second * 1000.0 / static_cast<double>(n);
  };
  std::FILE* plot = options.plotData.empty() ? nullptr : std::fopen(options.plotData.c_str(), "w");
  if (plot != nullptr) {
    std::fprintf(plot, "# pass N ours_ns_per_node floor_ns_per_node\n");
  }
  bool missing = false;
  auto report = [&](const char* pass, const std::vector<std::int64_t>& sizes, bool everySize,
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
        std::printf("ratio %s_pass_%lld %.3f target %s\n", pass, static_cast<long long>(n),
                    ours / floor, target);
      }
    }
  };
  // The update floor does the walk's own per-leaf work, so its ratio is the
  // cost of reaching the nodes: at every size, with its spread.
  report("update", UpdateSizes(options.smoke), true, "3");
  for (std::int64_t n : UpdateSizes(options.smoke)) {
    const auto& ours = Repetitions()["update_pass/" + std::to_string(n)];
    const auto& floor = Repetitions()["update_floor/" + std::to_string(n)];
    const bench::Spread spread = bench::PairedSpread(ours, floor);
    std::printf("spread update_pass_%lld %.3f..%.3f target report\n", static_cast<long long>(n),
                spread.Low, spread.High);
  }
  // The same tree with every node made by std::make_shared: what the pool
  // saves, and what a game's own node kinds still cost.
  for (std::int64_t n : UpdateSizes(options.smoke)) {
    const double heap = perNode("update_heap", n);
    const double floor = perNode("update_floor", n);
    if (heap <= 0 || floor <= 0) {
      missing = true;
      continue;
    }
    const bench::Spread spread =
        bench::PairedSpread(Repetitions()["update_heap/" + std::to_string(n)],
                            Repetitions()["update_floor/" + std::to_string(n)]);
    std::printf("ratio update_heap_%lld %.3f target report\n", static_cast<long long>(n),
                heap / floor);
    std::printf("spread update_heap_%lld %.3f..%.3f target report\n", static_cast<long long>(n),
                spread.Low, spread.High);
  }
  report("draw", DrawSizes(options.smoke), false, "1.5");
  for (std::int64_t n : DrawSizes(options.smoke)) {
    if (IsFigureSize(n)) {
      const bench::Spread spread = bench::PairedSpread(
          Repetitions()["draw_" + std::to_string(kPlain) + "/" + std::to_string(n)],
          Repetitions()["draw_floor/" + std::to_string(n)]);
      std::printf("spread draw_pass_%lld %.3f..%.3f target report\n", static_cast<long long>(n),
                  spread.Low, spread.High);
    }
  }
  // What the drawing fields cost a sprite over the plain draw, per sprite:
  // the region clipped, the origin placed and the full call made.
  auto median = [&](const char* name, std::int64_t n, std::int64_t mode) {
    const auto it = reporter.medianNs.find(std::string(name) + "/" + std::to_string(n) + "/" +
                                           std::to_string(mode));
    return it == reporter.medianNs.end() ? -1.0 : it->second;
  };
  for (std::int64_t n : DrawSizes(options.smoke)) {
    const double fields = median("draw_fields", n, kFields);
    const double plain = median("draw_pass", n, kPlain);
    if (fields <= 0 || plain <= 0) {
      missing = true;
    } else if (IsFigureSize(n)) {
      std::printf("ratio draw_fields_%lld %.3f target report\n", static_cast<long long>(n),
                  fields / plain);
    }
  }
  // Random ZIndex against the same pass with every ZIndex 0.
  for (std::int64_t n : DrawSizes(options.smoke)) {
    if (!IsFigureSize(n)) {
      continue;
    }
    const double sorted = median("draw_sorted", n, kSorted);
    const double plain = median("draw_pass", n, kPlain);
    if (sorted <= 0 || plain <= 0) {
      missing = true;
      continue;
    }
    std::printf("ratio draw_sorted_%lld %.3f target 1.5\n", static_cast<long long>(n),
                sorted / plain);
  }
  if (plot != nullptr) {
    std::fclose(plot);
  }
  if (missing) {
    std::fprintf(stderr, "some medians are missing from the run\n");
    return 1;
  }
  return 0;
}
