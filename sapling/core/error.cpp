/*
 * An error owns a heap payload of message and kind, and a null payload means no error. Copies
 * duplicate the payload, so no two errors share one.
 */
#include "sapling/core/error.hpp"

#include <utility>

namespace sapling::core {

namespace {
// Message returns a reference, so the empty text needs an object that outlives the call.
const std::string kEmpty;
}  // namespace

void Error::PayloadDeleter::operator()(Payload* held) const noexcept { delete held; }

Error::Error(std::string message) : Error(Kind::Failure, std::move(message)) {}

Error::Error(Kind kind, std::string message) : payload(new Payload{std::move(message), kind}) {}

Error::Error(const Error& other) : payload(other.payload ? new Payload(*other.payload) : nullptr) {}

Error& Error::operator=(const Error& other) {
  if (this != &other) {
    payload.reset(other.payload ? new Payload(*other.payload) : nullptr);
  }
  return *this;
}

const std::string& Error::Message() const noexcept { return payload ? payload->message : kEmpty; }

Error::Kind Error::GetKind() const noexcept { return payload ? payload->kind : Kind::Failure; }

}  // namespace sapling::core
