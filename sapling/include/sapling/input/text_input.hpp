#pragma once

#include <cstddef>
#include <string_view>

#include "sapling/core/rect2d.hpp"

namespace sapling::input {

// What an input method is composing and has not committed yet (a Japanese
// reading before conversion, a dead key's accent), to draw inside the field
// at its cursor. Cursor and SelectionLength count code points in Text.
struct TextComposition {
  std::string_view Text;  // UTF-8; empty while nothing is being composed
  std::size_t Cursor = 0;
  std::size_t SelectionLength = 0;
};

// Text entry: typed text in UTF-8, with input-method composition. Off until
// StartTextInput; while on, keys still read as keys (Backspace and Enter are
// for the game to act on, they are not in the text).
class TextInput {
 public:
  virtual ~TextInput();

  // Turns text entry on: typed characters arrive as text and an input
  // method, if the system has one, composes into the field.
  virtual void StartTextInput() = 0;
  // Turns it off and drops any composition in progress.
  virtual void StopTextInput() = 0;
  [[nodiscard]] virtual bool IsTextInputActive() const = 0;
  // The text committed since the last Update of the input, UTF-8, valid
  // until the next pump or Update; empty in a frame with none.
  [[nodiscard]] virtual std::string_view GetTextInput() const noexcept = 0;
  // The composition in progress; valid until the next pump.
  [[nodiscard]] virtual TextComposition GetTextComposition() const noexcept = 0;
  // Where the field is, in window pixels as the mouse reads them, so the
  // input method's candidate window opens beside it rather than over it.
  virtual void SetTextInputRect(core::Rect2D rect) = 0;

 protected:
  TextInput() = default;
  TextInput(const TextInput&) = default;
  TextInput& operator=(const TextInput&) = default;
};

}  // namespace sapling::input
