#pragma once

// Wrappers around the recording doubles that call a hook at the start of each
// frame-loop call, so a test can keep one log of the order of calls across the
// renderer, the input handler and the tree, or act in the middle of a frame
// (press a key "during the event pump").

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "sapling/core/error.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/rendering/render2d.hpp"
#include "support/recording_renderer.hpp"

namespace testing_support {

// Hook argument: "renderer.Update", "renderer.DrawTexture2D", "renderer.Draw",
// "renderer.SetCamera", "renderer.Destroy" or "input.Update".
using CallHook = std::function<void(std::string_view call)>;

// A Renderer2D that runs the hook, then hands the call to a RecordingRenderer
// (which records it and can be scripted to fail).
class HookedRenderer final : public sapling::rendering::Renderer2D {
 public:
  void Destroy() override {
    hook("renderer.Destroy");
    inner.Destroy();
  }
  sapling::core::Error Draw() override {
    hook("renderer.Draw");
    return inner.Draw();
  }
  sapling::core::Error DrawTexture2D(const sapling::rendering::DrawTexture2DInput& input) override {
    hook("renderer.DrawTexture2D");
    return inner.DrawTexture2D(input);
  }
  sapling::core::Error SetCamera(std::shared_ptr<sapling::rendering::Camera2D> cam) override {
    hook("renderer.SetCamera");
    return inner.SetCamera(std::move(cam));
  }
  sapling::core::Error Update() override {
    hook("renderer.Update");
    return inner.Update();
  }

  RecordingRenderer inner;
  CallHook onCall;

 private:
  void hook(std::string_view call) const {
    if (onCall) {
      onCall(call);
    }
  }
};

// An InputHandler over a ScriptedInputHandler whose Update runs the hook
// first. Key queries are passed straight through, unhooked: callbacks ask
// them many times per frame and they change nothing.
class HookedInput final : public sapling::input::InputHandler {
 public:
  bool IsKeyDown(sapling::input::Key key) override { return inner.IsKeyDown(key); }
  bool IsKeyJustPressed(sapling::input::Key key) override { return inner.IsKeyJustPressed(key); }
  bool IsKeyJustReleased(sapling::input::Key key) override { return inner.IsKeyJustReleased(key); }
  sapling::core::Error Update() override {
    if (onCall) {
      onCall("input.Update");
    }
    return inner.Update();
  }

  ScriptedInputHandler inner;
  CallHook onCall;
};

}  // namespace testing_support
