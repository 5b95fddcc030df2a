#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace sapling::core {

// The result of an operation that can fail: either no error, or one message.
// It is [[nodiscard]] so a failure can't be dropped by accident, and a "no
// error" value is just a null pointer, so the passes return it for free.
class [[nodiscard]] Error {
 public:
  // What kind of failure a value carries. Quit is the window being closed:
  // a game may end cleanly on it, so it is told apart without reading text.
  enum class Kind { Failure, Quit };

  Error() noexcept = default;
  explicit Error(std::string message);
  Error(Kind kind, std::string message);

  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&&) noexcept = default;
  Error& operator=(Error&&) noexcept = default;
  ~Error() = default;

  // True when this value carries an error.
  [[nodiscard]] bool IsError() const noexcept { return payload != nullptr; }
  explicit operator bool() const noexcept { return IsError(); }

  // The error's text; empty when there is no error.
  [[nodiscard]] const std::string& Message() const noexcept;
  // Failure for every error made from a message alone; meaningless without one.
  [[nodiscard]] Kind GetKind() const noexcept;
  // An error of kind Quit: the user closed the window.
  [[nodiscard]] bool IsQuit() const noexcept { return GetKind() == Kind::Quit; }

 private:
  struct Payload {
    std::string message;
    Kind kind = Kind::Failure;
  };
  // Out of line, so the passes that drop a "no error" value carry no inline
  // code for freeing one.
  struct PayloadDeleter {
    void operator()(Payload* held) const noexcept;
  };
  // Kept behind one pointer so that "no error" stays a null pointer.
  std::unique_ptr<Payload, PayloadDeleter> payload;
};

// Spelled-out "no error", for readability at return sites.
[[nodiscard]] inline Error NoError() noexcept { return Error{}; }

// An error of kind Quit with `message` as its text.
[[nodiscard]] inline Error QuitError(std::string message) {
  return Error(Error::Kind::Quit, std::move(message));
}

}  // namespace sapling::core
