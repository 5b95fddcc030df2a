#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sapling::core {

// The result of an operation that can fail: either no error, or one message.
// It is [[nodiscard]] so a failure can't be dropped by accident, and a "no
// error" value is just a null pointer, so the passes return it for free.
class [[nodiscard]] Error {
 public:
  Error() noexcept = default;
  explicit Error(std::string message);

  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  // True when this value carries an error.
  [[nodiscard]] bool IsError() const noexcept { return message_ != nullptr; }
  explicit operator bool() const noexcept { return IsError(); }

  // The error's text; empty when there is no error.
  [[nodiscard]] const std::string& Message() const noexcept;

 private:
  std::unique_ptr<std::string> message_;
};

// Spelled-out "no error", for readability at return sites.
[[nodiscard]] inline Error NoError() noexcept { return Error{}; }

}  // namespace sapling::core
