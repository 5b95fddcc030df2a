/*
 * Defines InputHandler's destructor out of line, with the default behaviour.
 */
#include "sapling/input/input_handler.hpp"

namespace sapling::input {

InputHandler::~InputHandler() = default;

}  // namespace sapling::input
