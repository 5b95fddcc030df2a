#pragma once

// Reading a small file a game names (bindings, pad mappings, fonts, sounds,
// images) with one care for all of them. Private to the library.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sapling/core/error.hpp"

namespace sapling::core::detail {

// `name` in single quotes, as every file message names its file.
[[nodiscard]] std::string Quoted(std::string_view name, char mark = '\'');
// strerror's text for `reason`, or "unknown reason" for 0.
[[nodiscard]] std::string ErrnoText(int reason);
// Empty when `mode` is a regular file, else what it is instead ("a
// directory", "a named pipe", ...).
[[nodiscard]] std::string NotRegular(mode_t mode);

// What one kind of file asks of the reader beyond the shared guards.
struct ReadRules {
  std::uint64_t maxBytes = 0;
  // The kind of file, for the plain oversize message ("a bindings file").
  std::string_view what;
  // Words the refusal of a file over `maxBytes`, given the size seen (the
  // reported one, or maxBytes + 1 for a file that grew past it). Null:
  // "'<path>' holds more than <maxBytes> bytes, more than <what> may have".
  std::string (*tooLarge)(const std::string& path, std::uint64_t seen,
                          std::uint64_t maxBytes) = nullptr;
  // Whether an empty file is refused ("'<path>' is empty").
  bool refuseEmpty = false;
};

// Reads the whole of `path` into `out` (a std::string or a
// std::vector<unsigned char>) under `rules`. Never blocks: anything that is
// not a regular file (a FIFO, a device, a directory) is refused unopened or
// unread, and a file that is or grows larger than `rules.maxBytes` is
// refused, however its size was reported. `out` is empty after a failure.
template <class Buffer>
[[nodiscard]] Error ReadFileInto(const std::string& path, const ReadRules& rules, Buffer& out);

// ReadFileInto with the plain oversize message; `what` names the kind of
// file in it ("a bindings file").
[[nodiscard]] Error ReadSmallFile(const std::string& path, std::uint64_t maxBytes,
                                  const std::string& what, std::string& out);

}  // namespace sapling::core::detail
