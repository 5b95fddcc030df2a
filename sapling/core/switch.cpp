/*
 * Reads an environment switch's text as on or off: null is on, and only a whole-value match with
 * an off word turns it off.
 */
#include "core/switch.hpp"

#include <cstddef>
#include <string_view>

namespace sapling::core::detail {

namespace {

// Folds only `text`, so `word` must be lower case: "OFF" matches "off".
bool EqualsIgnoringCase(std::string_view text, std::string_view word) noexcept {
  if (text.size() != word.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != word[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool SwitchAllows(const char* value) noexcept {
  if (value == nullptr) {
    return true;
  }
  const std::string_view text(value);
  return !(text == "0" || EqualsIgnoringCase(text, "off") || EqualsIgnoringCase(text, "false") ||
           EqualsIgnoringCase(text, "no"));
}

}  // namespace sapling::core::detail
