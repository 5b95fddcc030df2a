/*
 * Runs one frame as five ordered passes and stops at the first that fails. The failing pass
 * travels with its error in a FrameResult, and Message later turns that pair into prefixed text.
 * No state is kept here between frames.
 */
#include "sapling/frame_loop.hpp"

#include <utility>

namespace sapling {

std::string_view FrameStepPrefix(FrameStep step) noexcept {
  switch (step) {
    case FrameStep::None:
      return "";
    case FrameStep::Update:
      return "Update: ";
    case FrameStep::InputUpdate:
      return "Input Update: ";
    case FrameStep::RendererUpdate:
      return "Renderer Update: ";
    case FrameStep::Draw:
      return "Draw: ";
    case FrameStep::RendererDraw:
      return "Renderer Draw: ";
  }
  // Reached only by a value no case names; it gets no prefix, like None.
  return "";
}

std::string FrameResult::Message() const {
  if (!Error) {
    return {};
  }
  std::string text(FrameStepPrefix(Step));
  text += Error.Message();
  return text;
}

namespace {
FrameResult Failure(FrameStep step, core::Error err) { return FrameResult{step, std::move(err)}; }
}  // namespace

FrameResult RunFrame(node::Node& root, rendering::Renderer2D& renderer,
                     input::InputHandler& input) {
  if (auto err = root.Update()) {
    return Failure(FrameStep::Update, std::move(err));
  }
  // Input advances after the tree's update, because this call ends the input frame whose presses
  // the nodes have just read.
  if (auto err = input.Update()) {
    return Failure(FrameStep::InputUpdate, std::move(err));
  }
  if (auto err = renderer.Update()) {
    return Failure(FrameStep::RendererUpdate, std::move(err));
  }
  if (auto err = root.Draw(renderer)) {
    return Failure(FrameStep::Draw, std::move(err));
  }
  if (auto err = renderer.Draw()) {
    return Failure(FrameStep::RendererDraw, std::move(err));
  }
  return {};
}

}  // namespace sapling
