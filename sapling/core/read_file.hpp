#pragma once

// Reading a small file a game names (bindings, pad mappings) with the care
// the bitmap loader takes. Private to the library.

#include <cstdint>
#include <string>

namespace sapling::core::detail {

// Reads the whole of `path` into `out`, at most `maxBytes`. Never blocks:
// anything that is not a regular file (a FIFO, a device, a directory) is
// refused unopened or unread, and a file that is or grows larger than
// `maxBytes` is refused, however its size was reported. `what` names the
// kind of file in the message ("a bindings file"). Returns why it failed, or
// "" on success; `out` is empty after a failure.
[[nodiscard]] std::string ReadSmallFile(const std::string& path, std::uint64_t maxBytes,
                                        const std::string& what, std::string& out);

}  // namespace sapling::core::detail
