/*
 * Joins both coordinates, each formatted by FormatFloat, into one labelled text.
 */
#include "sapling/core/vector2.hpp"

#include "sapling/core/format.hpp"

namespace sapling::core {

std::string Vector2::String() const { return "X: " + FormatFloat(X) + ", Y: " + FormatFloat(Y); }

}  // namespace sapling::core
