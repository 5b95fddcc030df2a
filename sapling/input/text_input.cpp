/*
 * Defines TextInput's destructor out of line, with the default behaviour.
 */
#include "sapling/input/text_input.hpp"

namespace sapling::input {

TextInput::~TextInput() = default;

}  // namespace sapling::input
