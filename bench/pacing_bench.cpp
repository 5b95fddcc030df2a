// How well the game loop's frame cap keeps time: a real window (the sample's
// size, under Xvfb in `make bench`) with one sprite, run by sapling::GameLoop
// at a 60 fps target. The figures compare the frame starts with the ideal
// schedule of the same run:
//   ratio frame_cap_mean_60fps   mean frame time over the first 10 s against
//                                1/60 s, as max(mean/ideal, ideal/mean)
//   ms    frame_cap_drift        how far the frame starts of the last second
//                                lag those of the first (medians of their
//                                lateness against the ideal schedule), over 60 s
//   count frame_cap_resyncs      stalls that made the cap start a fresh schedule

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver.hpp"
#include "sapling/frame_time.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/input_handler.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support.hpp"

namespace {

using sapling::LoopClock;

constexpr double kFps = 60;

// The frame starts of a run of `frames` frames of one turning sprite.
struct Run {
  std::vector<LoopClock::time_point> starts;
  unsigned long long resyncs = 0;
};

bool RunLoop(const std::string& bmp, std::size_t frames, Run& run) {
  auto renderer = sapling::sdl::NewSdlRenderer2D({"Sample Game", 1280, 720, false});
  if (!renderer) {
    return false;
  }
  auto input = sapling::sdl::NewSdlInputHandler();
  auto root = sapling::node::NewNode();
  auto sprite = sapling::node::NewSprite2D(sapling::sdl::NewSdlTexture2D(renderer, bmp));
  root->AddChild(sprite);
  run.starts.reserve(frames);
  sapling::GameLoopOptions options;
  options.TargetFps = kFps;
  sapling::GameLoop loop(*root, *renderer, *input, options);
  root->OnUpdate([&] {
    run.starts.push_back(LoopClock::now());
    sprite->Rotation += 90 * loop.Time().Delta;
    if (run.starts.size() == frames) {
      loop.Stop();
    }
    return sapling::core::NoError();
  });
  if (const sapling::FrameResult end = loop.Run()) {
    std::fprintf(stderr, "pacing bench: %s\n", end.Message().c_str());
    return false;
  }
  run.resyncs = static_cast<unsigned long long>(loop.Resyncs());
  return true;
}

// How far the frame starts of the last second lag those of the first, in
// ms: medians of each start's lateness against frame k of the ideal schedule.
double DriftMs(const std::vector<LoopClock::time_point>& starts, double ideal) {
  std::vector<double> early;
  std::vector<double> late;
  const auto window = static_cast<std::size_t>(kFps);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const double lateness = std::chrono::duration<double>(starts[k] - starts[0]).count() -
                            static_cast<double>(k) * ideal;
    if (k < window) {
      early.push_back(lateness);
    } else if (k + window >= starts.size()) {
      late.push_back(lateness);
    }
  }
  return (bench::Median(late) - bench::Median(early)) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
  bool smoke = false;
  std::string bmp = "gopher.bmp";
  if (!bench::ParseArgs(
          argc, argv,
          {bench::Flag("--smoke", smoke), {"--bmp=", [&bmp](const char* value) { bmp = value; }}},
          "[--smoke] [--bmp=PATH]")) {
    return 2;
  }
  const double meanSeconds = smoke ? 1 : 10;
  const double driftSeconds = smoke ? 3 : 60;
  Run run;
  if (!RunLoop(bmp, static_cast<std::size_t>(driftSeconds * kFps) + 1, run)) {
    return 1;
  }
  const std::vector<LoopClock::time_point>& starts = run.starts;
  const double ideal = 1 / kFps;
  const auto meanFrames = static_cast<std::size_t>(meanSeconds * kFps);
  const double meanTime = std::chrono::duration<double>(starts[meanFrames] - starts[0]).count() /
                          static_cast<double>(meanFrames);
  const double driftMs = DriftMs(starts, ideal);
  std::fprintf(stderr,
               "pacing bench: %zu frames at a %.0f fps target: mean frame %.4f ms over %.0f s "
               "(ideal %.4f ms), drift %.3f ms over %.0f s, %llu resyncs\n",
               starts.size(), kFps, meanTime * 1e3, meanSeconds, ideal * 1e3, driftMs, driftSeconds,
               run.resyncs);
  std::printf("ratio frame_cap_mean_60fps %.4f target 1.02\n",
              std::max(meanTime / ideal, ideal / meanTime));
  std::printf("ms frame_cap_drift %.3f target 1\n", std::fabs(driftMs));
  std::printf("count frame_cap_resyncs %llu target report\n", run.resyncs);
  return 0;
}
