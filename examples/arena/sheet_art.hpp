// The arena's sprite sheet as pixels: sheet::kWidth x sheet::kHeight, four
// bytes each (red, green, blue, alpha), rows top down.
#pragma once

#include <cstdint>
#include <vector>

namespace arena::sheet {

[[nodiscard]] std::vector<std::uint8_t> DrawSheet();

}  // namespace arena::sheet
