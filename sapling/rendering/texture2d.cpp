/*
 * Defines the destructor of Texture2D out of line, with default behaviour.
 */
#include "sapling/rendering/texture2d.hpp"

namespace sapling::rendering {

Texture2D::~Texture2D() = default;

}  // namespace sapling::rendering
