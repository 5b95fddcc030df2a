#pragma once

#include <string_view>

namespace sapling::core {

// Writes one line to standard error: "YYYY/MM/DD HH:MM:SS message", in local
// time. The line goes out in a single write so it never interleaves.
void Log(std::string_view message);

// Logs like Log, then ends the process at once with exit status 1. Nothing is
// cleaned up: no destructors, no atexit handlers.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace sapling::core
