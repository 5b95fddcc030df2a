#pragma once

#include <string>
#include <string_view>

#include "sapling/core/error.hpp"
#include "sapling/input/input_handler.hpp"
#include "sapling/node/node.hpp"
#include "sapling/rendering/render2d.hpp"

namespace sapling {

// X11's headers (pulled in by SDL_syswm.h, say) define None as a macro; the
// name is stepped around here, so the enum builds after them, and they keep
// their None. NoStep is the same value and the spelling that works after them.
#pragma push_macro("None")
#undef None

// The five steps of a frame, in the order RunFrame runs them.
enum class FrameStep {
  NoStep,          // no step failed
  None = NoStep,   // the same; unusable where X11's None macro is defined
  Update,          // root.Update(): the update pass
  InputUpdate,     // input.Update(): the tracker advances
  RendererUpdate,  // renderer.Update(): the event pump
  Draw,            // root.Draw(renderer): the draw pass
  RendererDraw,    // renderer.Draw(): present and clear
};

#pragma pop_macro("None")

// The prefix a failure of `step` is reported with: "Update: ", "Input Update: ",
// "Renderer Update: ", "Draw: ", "Renderer Draw: " (empty for NoStep).
[[nodiscard]] std::string_view FrameStepPrefix(FrameStep step) noexcept;

// What a frame (or a loop of them) ended with: the step that failed and its
// error unchanged, or Step NoStep and no error.
struct [[nodiscard]] FrameResult {
  FrameStep Step = FrameStep::NoStep;
  core::Error Error;

  [[nodiscard]] bool Failed() const noexcept { return Error.IsError(); }
  explicit operator bool() const noexcept { return Failed(); }
  // The window was closed (the pump's quit error); false for every other failure.
  [[nodiscard]] bool IsQuit() const noexcept { return Error.IsQuit(); }
  // The step's prefix followed by the error's text, e.g.
  // "Renderer Update: Quit system not yet implemented!"; empty without error.
  [[nodiscard]] std::string Message() const;
};

// One frame: update pass, input tracker, event pump, draw pass, present. The
// tracker advances after the update pass and before the pump: that order is
// what makes "just pressed" true in exactly one pass. Stops at the first
// error and reports its step; allocates nothing when every step succeeds.
[[nodiscard]] FrameResult RunFrame(node::Node& root, rendering::Renderer2D& renderer,
                                   input::InputHandler& input);

}  // namespace sapling
