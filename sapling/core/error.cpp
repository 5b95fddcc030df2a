#include "sapling/core/error.hpp"

#include <utility>

namespace sapling::core {

namespace {
const std::string kEmpty;
}  // namespace

Error::Error(std::string message) : message_(std::make_unique<std::string>(std::move(message))) {}

Error::Error(const Error& other)
    : message_(other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    message_ = other.message_ ? std::make_unique<std::string>(*other.message_) : nullptr;
  }
  return *this;
}

const std::string& Error::Message() const noexcept { return message_ ? *message_ : kEmpty; }

}  // namespace sapling::core
