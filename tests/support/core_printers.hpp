#pragma once

// Lets failing expectations print the core value types in their own text
// form. Inline, so every test file of an executable may include it.

#include <ostream>

#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"

namespace sapling::core {
inline void PrintTo(const Vector2& v, std::ostream* os) { *os << v.String(); }
inline void PrintTo(const Rect2D& r, std::ostream* os) { *os << r.String(); }
}  // namespace sapling::core
