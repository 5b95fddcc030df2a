// Says on standard output whether descriptor 2 was open when main began:
// the library fills closed standard streams before main unless told not to.

#include <fcntl.h>

#include <cstdio>

#include "sapling/core/log.hpp"

int main() {
  const bool open = ::fcntl(2, F_GETFD) != -1;
  // Something of the library's, so the linker keeps it (and its filling).
  sapling::core::Log(open ? "stderr open" : "stderr closed");
  std::puts(open ? "open" : "closed");
  return 0;
}
