#pragma once

// A font file judged as bytes before FreeType sees it, private to the
// library. FreeType reads a font's tables only when they are first needed,
// so a file cut short would load and then lose glyphs one by one; this
// refuses it at once instead.

#include <string_view>

#include "sapling/core/error.hpp"

namespace sapling::text::detail {

// No error when every table an sfnt font (TrueType, OpenType, or each font
// of a collection) lists lies inside the file; otherwise why not. Files of
// other kinds are left to FreeType.
[[nodiscard]] core::Error CheckFontTables(std::string_view bytes);

}  // namespace sapling::text::detail
