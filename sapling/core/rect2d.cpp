/*
 * Builds a rectangle's text from labelled X, Y, W and H, each formatted by FormatFloat.
 */
#include "sapling/core/rect2d.hpp"

#include "sapling/core/format.hpp"

namespace sapling::core {

std::string Rect2D::String() const {
  return "X: " + FormatFloat(X) + ", Y: " + FormatFloat(Y) + ", W: " + FormatFloat(W) +
         ", H: " + FormatFloat(H);
}

}  // namespace sapling::core
