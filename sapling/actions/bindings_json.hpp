#pragma once

// The bindings file: JSON in and out, and the file itself. Private to the
// library, so nlohmann's headers stay out of the public ones.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sapling/actions/action_map.hpp"
#include "sapling/core/error.hpp"

namespace sapling::actions::detail {

// A bindings file is read whole, and no larger than this.
inline constexpr std::uint64_t kMaxBindingsFileBytes = 1ULL << 20;  // 1 MiB
// No action takes more bindings from a file than this.
inline constexpr std::size_t kMaxBindingsPerAction = 64;

struct NamedBindings {
  std::string name;
  std::vector<Binding> bindings;
};

[[nodiscard]] std::string WriteBindings(const std::vector<NamedBindings>& actions);
// Fills `out` from `text`, or returns why the text is refused (one line) and
// leaves `out` empty.
[[nodiscard]] core::Error ParseBindings(std::string_view text, std::vector<NamedBindings>& out);

// The whole file into `out`, or why it can't be read (`out` then empty).
[[nodiscard]] core::Error ReadBindingsFile(const std::string& path, std::string& out);
// Writes `text` to a temporary file beside `path` and renames it over
// `path`, so a crash or a full disk never leaves half a file there. Through
// a symbolic link, the file it leads to is the one replaced.
[[nodiscard]] core::Error WriteFileWhole(const std::string& path, const std::string& text);

}  // namespace sapling::actions::detail
