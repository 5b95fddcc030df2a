#include "core/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sapling::core::detail {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

std::string ErrnoText(int reason) { return reason != 0 ? std::strerror(reason) : "unknown reason"; }

std::string NotRegular(mode_t mode) {
  if (S_ISREG(mode)) {
    return {};
  }
  if (S_ISDIR(mode)) {
    return "a directory";
  }
  if (S_ISFIFO(mode)) {
    return "a named pipe";
  }
  if (S_ISCHR(mode)) {
    return "a character device";
  }
  if (S_ISBLK(mode)) {
    return "a block device";
  }
  if (S_ISSOCK(mode)) {
    return "a socket";
  }
  return "not a file";
}

std::string ReadSmallFile(const std::string& path, std::uint64_t maxBytes, const std::string& what,
                          std::string& out) {
  out.clear();
  const auto tooLarge = [&](std::uint64_t size) {
    out.clear();
    return Quoted(path) + " holds " + (size > maxBytes ? "more than " : "") +
           std::to_string(std::min(size, maxBytes)) + " bytes, more than " + what + " may have";
  };
  // Looked at before opening, so a FIFO is never opened at all, and again
  // through the descriptor, since the name may point elsewhere by then.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return "could not open " + Quoted(path) + ": " + ErrnoText(errno);
  }
  if (const std::string kind = NotRegular(st.st_mode); !kind.empty()) {
    return Quoted(path) + " is " + kind + ", not a regular file";
  }
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return "could not open " + Quoted(path) + ": " + ErrnoText(errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) {
    return "could not open " + Quoted(path) + ": " + ErrnoText(errno);
  }
  if (const std::string kind = NotRegular(st.st_mode); !kind.empty()) {
    return Quoted(path) + " is " + kind + ", not a regular file";
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes) {
    return tooLarge(size);
  }
  // The reported size is only a first guess: reading goes on to the end (one
  // byte past the bound at most), so a file that lies or grows is caught.
  out.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > maxBytes) {
        return tooLarge(maxBytes + 1);
      }
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, maxBytes + 1)));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      const int reason = errno;
      out.clear();
      return "could not read " + Quoted(path) + ": " + ErrnoText(reason);
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return {};
}

}  // namespace sapling::core::detail
