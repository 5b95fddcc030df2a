#pragma once

// How long any test waits for something outside the process (the X server, a
// sound device, the clock) before it calls the wait a failure. One value for
// every such wait, long enough for a loaded two-core machine under valgrind:
// a wait ends as soon as its condition holds, so a long patience costs nothing
// when all is well. SAPLING_TEST_PATIENCE (whole seconds) changes it; the
// Python drivers read the same variable (tests/support/xsession.py).

#include <chrono>
#include <cstdlib>
#include <string>

namespace sapling_test {

inline long PatienceSeconds() {
  static const long seconds = [] {
    const char* const set = std::getenv("SAPLING_TEST_PATIENCE");
    const long asked = set != nullptr ? std::strtol(set, nullptr, 10) : 0;
    return asked > 0 ? asked : 60L;
  }();
  return seconds;
}

inline std::chrono::steady_clock::duration Patience() {
  return std::chrono::seconds(PatienceSeconds());
}

// A shell command bounded by the patience (`timeout`), so a display that
// never answers fails the test instead of hanging it.
inline std::string Bounded(const std::string& command) {
  return "timeout " + std::to_string(PatienceSeconds()) + " " + command;
}

}  // namespace sapling_test
