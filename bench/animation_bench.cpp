// An AnimatedSprite2D's share of the update pass against a Sprite2D's, the
// same scene size side by side in one run. Figures (median CPU time per pass):
//   ratio animated_vs_sprite_N         animated sprites over plain sprite leaves
//   ratio animated_steady_vs_sprite_N  the same with no frame change in the run
//   ratio animated_vs_hand_animated_N  over sprites animated by an update callback
//   ratio animated_vs_sprite_with_callback_N  over sprites with one trivial callback
// for N sprites, children of one root, every one playing a looping clip of 8
// frames at 12 frames a second (--fps=F to change it) on 1/60 s passes, so a
// fifth of the passes change a sprite's frame.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "google_run.hpp"
#include "sapling/core/error.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/node/animated_sprite2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "support.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;

double clipFps = 12;
enum Kind : std::int64_t {
  kSprite,
  kSpriteWithCallback,
  kAnimated,
  kHandAnimated,
  kAnimatedSteady
};

// What a game does without the animated kind: count time in a callback and
// pick the cell itself.
struct HandAnimation {
  std::vector<core::Rect2D> cells;
  double elapsed = 0;
  std::size_t frame = 0;
};

std::shared_ptr<node::Node> BuildScene(Kind kind, std::int64_t n) {
  auto root = node::NewNode();
  const auto texture = bench::NewFixedTexture(128, 64);
  const std::vector<core::Rect2D> cells = node::GridFrames({0, 0, 128, 64}, 4, 2);
  for (std::int64_t i = 0; i < n; ++i) {
    std::shared_ptr<node::Sprite2D> sprite;
    if (kind == kAnimated || kind == kAnimatedSteady) {
      auto animated = node::NewAnimatedSprite2D(texture);
      // Steady: a frame lasts far longer than the run.
      const double fps = kind == kAnimatedSteady ? 1e-6 : clipFps;
      if (animated->AddClip("run", {.Frames = cells, .Fps = fps}) || animated->Play("run")) {
        return nullptr;
      }
      animated->SetFrame(static_cast<std::size_t>(i) % cells.size());
      sprite = animated;
    } else {
      sprite = node::NewSprite2D(texture);
    }
    if (kind == kSpriteWithCallback) {
      sprite->OnUpdate([s = sprite.get()] {
        s->Rotation += 0.01;
        return core::NoError();
      });
    } else if (kind == kHandAnimated) {
      auto state = std::make_shared<HandAnimation>();
      state->cells = cells;
      state->frame = static_cast<std::size_t>(i) % cells.size();
      sprite->OnUpdate([s = sprite.get(), state] {
        state->elapsed += core::FrameDelta();
        if (state->elapsed >= 1.0 / clipFps) {
          state->elapsed -= 1.0 / clipFps;
          state->frame = (state->frame + 1) % state->cells.size();
          s->Region = state->cells[state->frame];
        }
        return core::NoError();
      });
    }
    sprite->Position = bench::SpritePosition(static_cast<std::size_t>(i));
    root->AddChild(sprite);
  }
  return root;
}

node::Node& Scene(Kind kind, std::int64_t n) {
  static std::map<std::pair<Kind, std::int64_t>, std::shared_ptr<node::Node>> scenes;
  auto& scene = scenes[{kind, n}];
  if (!scene) {
    scene = BuildScene(kind, n);
  }
  return *scene;
}

void BM_UpdatePass(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  node::Node& root = Scene(kind, state.range(1));
  core::PublishFrameDelta(1.0 / 60);
  for (auto _ : state) {
    if (auto err = root.Update()) {
      state.SkipWithError(err.Message().c_str());
      break;
    }
  }
  core::ClearFrameDelta();
}

// The update pass of each kind of scene against the plain sprites' (and the
// others'); false when a median is missing.
bool PrintRatios(const bench::MedianReporter& reporter, const std::vector<std::int64_t>& sizes) {
  bool missing = false;
  for (const std::int64_t n : sizes) {
    const auto time = [&](Kind kind) {
      const double* const found =
          reporter.Find("update_pass/" + std::to_string(kind) + "/" + std::to_string(n));
      if (found == nullptr || *found <= 0) {
        missing = true;
        return 1.0;
      }
      return *found;
    };
    const double animated = time(kAnimated);
    const auto n64 = static_cast<long long>(n);
    std::printf("ratio animated_vs_sprite_%lld %.3f target 1.2\n", n64, animated / time(kSprite));
    std::printf("ratio animated_steady_vs_sprite_%lld %.3f target report\n", n64,
                time(kAnimatedSteady) / time(kSprite));
    std::printf("ratio animated_vs_sprite_with_callback_%lld %.3f target report\n", n64,
                animated / time(kSpriteWithCallback));
    std::printf("ratio animated_vs_hand_animated_%lld %.3f target report\n", n64,
                animated / time(kHandAnimated));
  }
  return !missing;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::vector<char*> rest{argv[0]};
  static_cast<void>(bench::ParseArgs(
      argc, argv,
      {bench::Flag("--smoke", smoke),
       {"--fps=", [](const char* value) { clipFps = std::strtod(value, nullptr); }}},
      "", &rest));
  bench::InitializeInterleaved(rest, smoke, 15);
  const std::vector<std::int64_t> sizes =
      smoke ? std::vector<std::int64_t>{1000} : std::vector<std::int64_t>{1000, 10000, 100000};
  for (const std::int64_t n : sizes) {
    for (const Kind kind :
         {kSprite, kSpriteWithCallback, kAnimated, kHandAnimated, kAnimatedSteady}) {
      benchmark::RegisterBenchmark("update_pass", BM_UpdatePass)->Args({kind, n});
    }
  }
  bench::MedianReporter reporter;
  if (!bench::RunRegistered(reporter)) {
    return 1;
  }
  return PrintRatios(reporter, sizes) ? 0 : 1;
}
