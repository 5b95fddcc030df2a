/*
 * Defines Mouse's destructor out of line, with the default behaviour.
 */
#include "sapling/input/mouse.hpp"

namespace sapling::input {

Mouse::~Mouse() = default;

}  // namespace sapling::input
