#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sapling::input {

// The replacement character, U+FFFD, in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends `bytes` to `out` as valid UTF-8 text: each ill-formed sequence
// (a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, anything above U+10FFFF) becomes one U+FFFD per maximal
// subpart, as web browsers decode, and control characters (U+0000-U+001F,
// U+007F) are left out, since they are keys rather than text. Nothing is
// appended beyond `maxBytes` in `out`: the text stops before the first code
// point that would not fit whole. Returns false when something was cut off.
bool AppendValidUtf8(std::string& out, std::string_view bytes, std::size_t maxBytes);

// The number of code points in valid UTF-8 text (each byte that does not
// continue a sequence counts one).
[[nodiscard]] std::size_t CountCodePoints(std::string_view text) noexcept;

// The byte offset where the `index`-th code point of valid UTF-8 text starts,
// or the text's size for an index at or past its end.
[[nodiscard]] std::size_t CodePointOffset(std::string_view text, std::size_t index) noexcept;

// Removes the last code point of valid UTF-8 text (all its bytes), as
// Backspace does at the end of a field. Returns false on empty text.
bool EraseLastCodePoint(std::string& text) noexcept;

}  // namespace sapling::input
