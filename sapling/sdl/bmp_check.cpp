#include "sdl/bmp_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace sapling::sdl::detail {

namespace {

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

std::string ErrnoText(int reason) { return reason != 0 ? std::strerror(reason) : "unknown reason"; }

// Empty when `mode` is a regular file, else what it is instead.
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

std::string TooLarge(const std::string& path, std::uint64_t size) {
  return Quoted(path) + " holds " + std::to_string(size) + " bytes, more than the " +
         std::to_string(kMaxBmpFileBytes) + " a bitmap may have";
}

std::uint32_t U16(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

std::uint32_t U32(std::span<const unsigned char> b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

}  // namespace

std::string ReadBmpFile(const std::string& path, std::vector<unsigned char>& out) {
  out.clear();
  // Looked at before opening, so a FIFO or a device is never opened at all;
  // looked at again through the descriptor, since the name may have been
  // pointed elsewhere in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return "could not open " + Quoted(path) + ": " + ErrnoText(errno);
  }
  if (const std::string what = NotRegular(st.st_mode); !what.empty()) {
    return Quoted(path) + " is " + what + ", not a regular file";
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
  if (const std::string what = NotRegular(st.st_mode); !what.empty()) {
    return Quoted(path) + " is " + what + ", not a regular file";
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxBmpFileBytes) {
    return TooLarge(path, size);
  }
  // One byte past the limit is asked for, so a file that grew since fstat is
  // caught too.
  out.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > kMaxBmpFileBytes) {
        const std::uint64_t seen = out.size();
        out.clear();
        return TooLarge(path, seen);
      }
      out.resize(std::min<std::size_t>(out.size() * 2, kMaxBmpFileBytes + 1));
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
  if (out.empty()) {
    return Quoted(path) + " is empty";
  }
  return {};
}

std::string CheckBmp(std::span<const unsigned char> bytes, const std::string& name,
                     TextureLimit limit) {
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') {
    return {};  // too short or not a BMP: SDL says so itself
  }
  const std::uint64_t pixelOffset = U32(bytes, 10);
  const std::uint32_t infoSize = U32(bytes, 14);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = 0;
  if (infoSize == 12 && bytes.size() >= 26) {  // the old core header: unsigned 16-bit sizes
    width = U16(bytes, 18);
    height = U16(bytes, 20);
    bitsPerPixel = U16(bytes, 24);
  } else if (infoSize >= 40 && bytes.size() >= 34) {
    width = static_cast<std::int32_t>(U32(bytes, 18));
    height = static_cast<std::int32_t>(U32(bytes, 22));  // negative: rows top-down
    bitsPerPixel = U16(bytes, 28);
    compression = U32(bytes, 30);
  } else {
    return {};
  }
  height = height < 0 ? -height : height;
  if (width <= 0 || height == 0 || bitsPerPixel == 0) {
    return {};  // sizes SDL refuses on its own
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);

  // What SDL decodes; any other value it would read as plain pixels.
  constexpr std::uint32_t kRgb = 0;
  constexpr std::uint32_t kRle8 = 1;
  constexpr std::uint32_t kRle4 = 2;
  constexpr std::uint32_t kBitfields = 3;
  if (compression != kRgb && compression != kRle8 && compression != kRle4 &&
      compression != kBitfields) {
    return Quoted(name) + " uses compression " + std::to_string(compression) +
           ", which SDL does not decode";
  }
  const bool runLength = compression == kRle8 || compression == kRle4;

  // A run-length coded file's size says nothing about its pixels, so the
  // texture limit and the memory budget are all that bound it.
  if (runLength && limit.width > 0 && limit.height > 0 &&
      (width > limit.width || height > limit.height)) {
    return Quoted(name) + " is " + size + ", larger than the renderer's largest texture (" +
           std::to_string(limit.width) + "x" + std::to_string(limit.height) + ")";
  }

  if (!runLength) {
    // Rows are padded to 4 bytes, but SDL reads rows of fewer than 8 bits a
    // pixel byte by byte, so the last of those needs no padding in the file.
    const auto w = static_cast<std::uint64_t>(width);
    const auto rows = static_cast<std::uint64_t>(height);
    const std::uint64_t rowBits = w * bitsPerPixel;  // below 2^47
    const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
    const std::uint64_t lastRowBytes = bitsPerPixel < 8 ? (rowBits + 7) / 8 : rowBytes;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t head = pixelOffset + lastRowBytes;
    // Past 2^64 bytes it can't fit any file; the budget below says so.
    if (rows - 1 == 0 || rowBytes <= (kMax - head) / (rows - 1)) {
      const std::uint64_t needed = head + (rows - 1) * rowBytes;
      if (needed > bytes.size()) {
        return Quoted(name) + " is truncated: its header promises " + std::to_string(needed) +
               " bytes, the file holds " + std::to_string(bytes.size());
      }
    }
  }

  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels > kMaxBmpDecodedBytes / 4) {
    return Quoted(name) + " is " + size + ", more than the " +
           std::to_string(kMaxBmpDecodedBytes / 4) + " pixels (" +
           std::to_string(kMaxBmpDecodedBytes >> 20) + " MiB) an image may decode to";
  }
  return {};
}

}  // namespace sapling::sdl::detail
