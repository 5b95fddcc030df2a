#pragma once

// Reading a small file a game names (bindings, pad mappings) with the care
// the bitmap loader takes. Private to the library.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sapling::core::detail {

// `name` in single quotes, as every file message names its file.
[[nodiscard]] std::string Quoted(const std::string& name);
// strerror's text for `reason`, or "unknown reason" for 0.
[[nodiscard]] std::string ErrnoText(int reason);
// Empty when `mode` is a regular file, else what it is instead ("a
// directory", "a named pipe", ...).
[[nodiscard]] std::string NotRegular(mode_t mode);

// Reads the whole of `path` into `out`, at most `maxBytes`. Never blocks:
// anything that is not a regular file (a FIFO, a device, a directory) is
// refused unopened or unread, and a file that is or grows larger than
// `maxBytes` is refused, however its size was reported. `what` names the
// kind of file in the message ("a bindings file"). Returns why it failed, or
// "" on success; `out` is empty after a failure.
[[nodiscard]] std::string ReadSmallFile(const std::string& path, std::uint64_t maxBytes,
                                        const std::string& what, std::string& out);

}  // namespace sapling::core::detail
