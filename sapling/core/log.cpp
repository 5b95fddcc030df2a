#include "sapling/core/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/switch.hpp"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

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

bool EnsureStandardStreams() noexcept {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // Without O_CLOEXEC: standard streams are meant to be inherited.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
      return false;
    }
    if (null != fd) {  // the lower ones are open, so this is only a safeguard
      const int moved = ::dup2(null, fd);
      ::close(null);
      if (moved != fd) {
        return false;
      }
    }
  }
  return true;
}

namespace {

// A program started with standard error closed would give descriptor 2 to
// the first thing that opens a file (SDL's display connection, say), and
// every log line, SDL's own included, would be written into it. So the
// library fills the closed ones before main runs, ahead of a game's own
// static objects, and no game has to remember to. SAPLING_FILL_STANDARD_STREAMS
// set to 0, off, false or no leaves them closed.
__attribute__((constructor(101))) void FillStandardStreamsAtStart() noexcept {
  if (detail::SwitchAllows(std::getenv("SAPLING_FILL_STANDARD_STREAMS"))) {
    static_cast<void>(EnsureStandardStreams());
  }
}

}  // namespace

void Log(std::string_view message) { WriteAll(FormatLine(message)); }

void Fatal(std::string_view message) {
  WriteAll(FormatLine(message));
#if defined(__EMSCRIPTEN__)
  // In the browser the page outlives the program and _Exit from a frame
  // callback is caught by it: the frames would run on past the end.
  emscripten_cancel_main_loop();
  emscripten_force_exit(1);
#endif
  std::_Exit(1);
}

}  // namespace sapling::core
