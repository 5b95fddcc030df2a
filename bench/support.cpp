/*
 * Feeds the engine a renderer, a texture and an input handler that draw nothing and read no
 * device, and reduces measured samples to figures. The factories hand back base-class pointers, so
 * the concrete types stay private here, and DrawCalls reaches the counter by casting back. Median
 * and Quantile take their samples by value, since they sort them, and PairedSpread builds on
 * Quantile.
 */
#include "support.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include "sapling/core/error.hpp"
#include "sapling/sdl/scancodes.hpp"

namespace bench {

namespace core = sapling::core;
namespace rendering = sapling::rendering;
namespace sdl = sapling::sdl;

namespace {

// Accepts each call and reports success without drawing; both draw methods add to one counter, so
// plain and extended draws count alike.
class CountingRenderer final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& /*input*/) override {
    ++drawCalls;
    return core::NoError();
  }
  core::Error DrawTexture2DEx(const rendering::DrawTexture2DExInput& /*input*/) override {
    ++drawCalls;
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> cam) override {
    camera = std::move(cam);
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }

  std::uint64_t drawCalls = 0;
  std::shared_ptr<rendering::Camera2D> camera;
};

class FixedTexture final : public rendering::Texture2D {
 public:
  FixedTexture(double w, double h) : width(w), height(h) {}
  void Destroy() override {}
  core::Vector2 GetCenter() override {
    const int halfW = static_cast<int>(width) / 2;  // whole pixels, like SDL textures
    const int halfH = static_cast<int>(height) / 2;
    return {static_cast<double>(halfW), static_cast<double>(halfH)};
  }
  core::Rect2D GetRect() override { return {0, 0, width, height}; }

 private:
  double width;
  double height;
};

// The answers follow from the frame number, which starts at 1 and moves in Update. Escape is thus
// first reported pressed after 49 updates and Space released after 6, and asking twice in one
// frame gives the same answer.
class ScriptedInput final : public sapling::input::InputHandler {
 public:
  bool IsKeyDown(sapling::input::Key key) override { return key == sdl::SCANCODE_D; }
  bool IsKeyJustPressed(sapling::input::Key key) override {
    return key == sdl::SCANCODE_ESCAPE && frame % 50 == 0;
  }
  bool IsKeyJustReleased(sapling::input::Key key) override {
    return key == sdl::SCANCODE_SPACE && frame % 7 == 0;
  }
  core::Error Update() override {
    ++frame;
    return core::NoError();
  }

 private:
  std::uint64_t frame = 1;
};

}  // namespace

std::shared_ptr<rendering::Renderer2D> NewCountingRenderer() {
  return std::make_shared<CountingRenderer>();
}

// The cast is unchecked: the renderer must come from NewCountingRenderer, or the behaviour is
// undefined.
std::uint64_t DrawCalls(const rendering::Renderer2D& renderer) {
  return static_cast<const CountingRenderer&>(renderer).drawCalls;
}

std::shared_ptr<rendering::Texture2D> NewFixedTexture(double width, double height) {
  return std::make_shared<FixedTexture>(width, height);
}

std::shared_ptr<sapling::input::InputHandler> NewScriptedInput() {
  return std::make_shared<ScriptedInput>();
}

// A row holds 1280 / 40 = 32 sprites, so i = 33 lands at (40, 40). After 18 rows, at i = 576, the
// grid starts again at (0, 0) and sprites overlap.
core::Vector2 SpritePosition(std::size_t i) {
  // 40-pixel steps keep neighbours apart; the grid wraps inside the window.
  return {static_cast<double>((i * 40) % 1280), static_cast<double>(((i * 40) / 1280 * 40) % 720)};
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t m = values.size() / 2;
  return values.size() % 2 == 1 ? values[m] : (values[m - 1] + values[m]) / 2;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Interpolates between the two nearest samples, with p from 0 to 1: for {10, 20, 30, 40} and p =
// 0.25, at is 0.75 and the result 17.5.
double Quantile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const double at = p * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(at);
  const std::size_t above = std::min(below + 1, values.size() - 1);
  const double part = at - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * part;
}

Spread PairedSpread(const std::vector<double>& ours, const std::vector<double>& floor) {
  std::vector<double> ratios;
  // Aligned from the end: a sample may start with runs the other lacks (a
  // benchmark library's runs that size the repetitions).
  const std::size_t pairs = std::min(ours.size(), floor.size());
  for (std::size_t k = 0; k < pairs; ++k) {
    // With 5 values in ours and 3 in floor, ours[2] pairs with floor[0].
    const double f = floor[floor.size() - pairs + k];
    if (f > 0) {
      ratios.push_back(ours[ours.size() - pairs + k] / f);
    }
  }
  return {Quantile(ratios, 0.25), Quantile(ratios, 0.75)};
}

}  // namespace bench
