#include "sapling/core/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

namespace sapling::core {

namespace {

std::string FormatLine(std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(message);
  line.push_back('\n');
  return line;
}

void WriteAll(const std::string& line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t w = ::write(STDERR_FILENO, p, left);
    if (w < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // stderr is gone; there is nowhere left to report to
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void Log(std::string_view message) { WriteAll(FormatLine(message)); }

void Fatal(std::string_view message) {
  WriteAll(FormatLine(message));
  std::_Exit(1);
}

}  // namespace sapling::core
