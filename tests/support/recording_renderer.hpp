#pragma once

// Test doubles for the rendering and input contracts, so tree and scene
// tests never need SDL.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/rendering/render2d.hpp"
#include "sapling/rendering/texture2d.hpp"

namespace testing_support {

// A texture with a fixed size; counts the queries made of it.
class FakeTexture final : public sapling::rendering::Texture2D {
 public:
  FakeTexture(double widthIn, double heightIn, std::string labelIn = {})
      : width(widthIn), height(heightIn), label(std::move(labelIn)) {}

  void Destroy() override { ++destroyCalls; }
  sapling::core::Vector2 GetCenter() override {
    ++centerCalls;
    const int halfW = static_cast<int>(width) / 2;  // whole pixels, like SDL textures
    const int halfH = static_cast<int>(height) / 2;
    return {static_cast<double>(halfW), static_cast<double>(halfH)};
  }
  sapling::core::Rect2D GetRect() override {
    ++rectCalls;
    return {0, 0, width, height};
  }
  [[nodiscard]] const std::string& Label() const { return label; }

  int destroyCalls = 0;
  int centerCalls = 0;
  int rectCalls = 0;

 private:
  double width;
  double height;
  std::string label;
};

// Records every call in order. DrawTexture2D can be scripted to fail.
class RecordingRenderer final : public sapling::rendering::Renderer2D {
 public:
  struct DrawCall {
    sapling::rendering::Texture2D* texture;
    sapling::core::Rect2D rect;
    sapling::core::Vector2 position;
    double rotation;
  };

  void Destroy() override { events.push_back("Destroy"); }
  sapling::core::Error Draw() override {
    events.push_back("Draw");
    return drawError ? sapling::core::Error(*drawError) : sapling::core::NoError();
  }
  sapling::core::Error DrawTexture2D(const sapling::rendering::DrawTexture2DInput& input) override {
    events.push_back("DrawTexture2D");
    draws.push_back({input.Texture, input.Rect, input.Position, input.Rotation});
    if (failDrawAt && draws.size() == *failDrawAt) {
      return sapling::core::Error("draw failed");
    }
    return sapling::core::NoError();
  }
  sapling::core::Error SetCamera(std::shared_ptr<sapling::rendering::Camera2D> cam) override {
    events.push_back("SetCamera");
    camera = std::move(cam);
    return sapling::core::NoError();
  }
  sapling::core::Error Update() override {
    events.push_back("Update");
    return updateError ? sapling::core::Error(*updateError) : sapling::core::NoError();
  }

  std::vector<std::string> events;
  std::vector<DrawCall> draws;
  std::shared_ptr<sapling::rendering::Camera2D> camera;
  // When set, the n-th DrawTexture2D (1-based) fails with "draw failed".
  std::optional<std::size_t> failDrawAt;
  std::optional<std::string> drawError;
  std::optional<std::string> updateError;
};

// An input handler whose key states the test sets frame by frame. Update
// copies the current states into the previous ones, like the SDL handler.
class ScriptedInputHandler final : public sapling::input::InputHandler {
 public:
  static constexpr std::size_t kKeys = 512;

  bool IsKeyDown(sapling::input::Key key) override { return key < kKeys && down[key]; }
  bool IsKeyJustPressed(sapling::input::Key key) override {
    return key < kKeys && down[key] && !last[key];
  }
  bool IsKeyJustReleased(sapling::input::Key key) override {
    return key < kKeys && !down[key] && last[key];
  }
  sapling::core::Error Update() override {
    ++updates;
    last = down;
    return updateError ? sapling::core::Error(*updateError) : sapling::core::NoError();
  }

  void Press(sapling::input::Key key) { down.at(key) = true; }
  void Release(sapling::input::Key key) { down.at(key) = false; }

  std::vector<bool> down = std::vector<bool>(kKeys, false);
  std::vector<bool> last = std::vector<bool>(kKeys, false);
  int updates = 0;
  std::optional<std::string> updateError;
};

}  // namespace testing_support
