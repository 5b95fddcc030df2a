#pragma once

#include <string_view>

namespace sapling::core {

// Writes one line to standard error: "YYYY/MM/DD HH:MM:SS message", in local
// time. The line goes out in a single write so it never interleaves.
void Log(std::string_view message);

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// nothing opened later (SDL's display connection, say) lands on one of them
// and gets log lines written into it. The library runs it itself before main
// (any program that links it, a game's own main included), so a call is only
// needed after closing one of them later. Returns false only when a closed
// one could not be filled.
bool EnsureStandardStreams() noexcept;

// Logs like Log, then ends the process at once with exit status 1. Nothing is
// cleaned up: no destructors, no atexit handlers. In the browser the line goes
// to the console, and the page's frame callback is stopped with the program.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace sapling::core
