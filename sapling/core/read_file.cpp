/*
 * Reads a whole regular file into memory under a size bound. ReadFileInto drives it: OpenRegular
 * checks the file and opens it, ReadOpened applies the rules, and ReadToEnd does the reading. The
 * descriptor is closed and a failed buffer emptied in ReadFileInto alone, so the helpers can
 * return early at any point.
 */
#include "core/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace sapling::core::detail {

std::string Quoted(std::string_view name, char mark) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted.append(1, mark).append(name).append(1, mark);
  return quoted;
}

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

namespace {

Error CouldNotOpen(const std::string& path, int reason) {
  return Error("could not open " + Quoted(path) + ": " + ErrnoText(reason));
}

Error RefuseIrregular(const std::string& path, mode_t mode) {
  if (const std::string kind = NotRegular(mode); !kind.empty()) {
    return Error(Quoted(path) + " is " + kind + ", not a regular file");
  }
  return NoError();
}

Error TooLarge(const std::string& path, const ReadRules& rules, std::uint64_t seen) {
  if (rules.tooLarge != nullptr) {
    return Error(rules.tooLarge(path, seen, rules.maxBytes));
  }
  // Both callers pass a size over the bound, so the number printed is the bound itself.
  return Error(Quoted(path) + " holds " + (seen > rules.maxBytes ? "more than " : "") +
               std::to_string(std::min(seen, rules.maxBytes)) + " bytes, more than " +
               std::string(rules.what) + " may have");
}

// Looked at before opening, so a FIFO is never opened at all, and again
// through the descriptor, since the name may point elsewhere by then.
Error OpenRegular(const std::string& path, int& fd, struct stat& st) {
  if (::stat(path.c_str(), &st) != 0) {
    return CouldNotOpen(path, errno);
  }
  if (Error refused = RefuseIrregular(path, st.st_mode)) {
    return refused;
  }
  do {
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the stat;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return CouldNotOpen(path, errno);
  }
  // This overwrites the first stat, so the size used later belongs to the file actually opened. A
  // failure from here on leaves fd open for ReadFileInto to close.
  if (::fstat(fd, &st) != 0) {
    return CouldNotOpen(path, errno);
  }
  return RefuseIrregular(path, st.st_mode);
}

// The reported size is only a first guess: reading goes on to the end (one
// byte past the bound at most), so a file that lies or grows is caught.
template <class Buffer>
Error ReadToEnd(int fd, const std::string& path, const ReadRules& rules, std::uint64_t size,
                Buffer& out) {
  // The spare byte lets the end be seen without growing: a 10-byte file gets 11 bytes of room,
  // reads 10, then reads 0 and is cut back to 10.
  out.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // A full buffer larger than the bound proves that the file is too long. With a bound of 100
      // and a reported size of 0, the room goes 1, 2, 4 and so on to 64, then 101.
      if (out.size() > rules.maxBytes) {
        return TooLarge(path, rules, rules.maxBytes + 1);
      }
      out.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(out.size() * 2, rules.maxBytes + 1)));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      // Saved before the message is built, since the string work may change errno.
      const int reason = errno;
      return Error("could not read " + Quoted(path) + ": " + ErrnoText(reason));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return NoError();
}

template <class Buffer>
Error ReadOpened(int fd, const std::string& path, const ReadRules& rules, std::uint64_t size,
                 Buffer& out) {
  // Refused on the reported size, before a buffer of that size is allocated.
  if (size > rules.maxBytes) {
    return TooLarge(path, rules, size);
  }
  if (Error failed = ReadToEnd(fd, path, rules, size, out)) {
    return failed;
  }
  if (rules.refuseEmpty && out.empty()) {
    return Error(Quoted(path) + " is empty");
  }
  return NoError();
}

}  // namespace

template <class Buffer>
Error ReadFileInto(const std::string& path, const ReadRules& rules, Buffer& out) {
  out.clear();
  int fd = -1;
  struct stat st {};
  Error failed = OpenRegular(path, fd, st);
  if (!failed) {
    failed = ReadOpened(fd, path, rules, static_cast<std::uint64_t>(st.st_size), out);
  }
  // Tested apart from `failed`, because OpenRegular can fail with the descriptor already open.
  if (fd >= 0) {
    ::close(fd);
  }
  if (failed) {
    out.clear();
  }
  return failed;
}

// The template's body lives in this source file, so a further buffer type needs its own
// instantiation here or callers won't link.
template Error ReadFileInto(const std::string&, const ReadRules&, std::string&);
template Error ReadFileInto(const std::string&, const ReadRules&, std::vector<unsigned char>&);

Error ReadSmallFile(const std::string& path, std::uint64_t maxBytes, const std::string& what,
                    std::string& out) {
  // The rules only view `what`, which outlives the call. An empty file passes here, as refuseEmpty
  // stays false.
  return ReadFileInto(path, ReadRules{maxBytes, what}, out);
}

}  // namespace sapling::core::detail
