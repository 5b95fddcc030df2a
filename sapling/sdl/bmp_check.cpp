#include "sdl/bmp_check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/read_file.hpp"

namespace sapling::sdl::detail {

using core::detail::ErrnoText;
using core::detail::NotRegular;
using core::detail::Quoted;

namespace {

std::string TooLarge(const std::string& path, std::uint64_t size, std::uint64_t maxBytes) {
  return Quoted(path) + " holds " + std::to_string(size) + " bytes, more than the " +
         std::to_string(maxBytes) + " a bitmap may have";
}

// A field as SDL reads it from memory: the bytes a cut file still holds, the
// missing ones as zeros.
std::uint32_t Field(std::span<const unsigned char> b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size && at + i < b.size(); ++i) {
    value |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  }
  return value;
}

}  // namespace

std::uint64_t MaxBmpFileBytes(TextureLimit limit) {
  const bool stated = limit.width > 0 && limit.height > 0;
  const auto w = static_cast<std::uint64_t>(stated ? limit.width : kAssumedMaxTextureSide);
  const auto h = static_cast<std::uint64_t>(stated ? limit.height : kAssumedMaxTextureSide);
  // Each side is a signed 32-bit value, so this stays below 2^64.
  return std::min(w * h * 4 + kBmpFileSlackBytes, kMaxBmpReadBytes);
}

std::string ReadBmpFile(const std::string& path, std::vector<unsigned char>& out,
                        std::uint64_t maxBytes) {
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
  if (size > maxBytes) {
    return TooLarge(path, size, maxBytes);
  }
  // One byte past the limit is asked for, so a file that grew since fstat is
  // caught too.
  out.resize(static_cast<std::size_t>(size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > maxBytes) {
        const std::uint64_t seen = out.size();
        out.clear();
        return TooLarge(path, seen, maxBytes);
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
  if (out.empty()) {
    return Quoted(path) + " is empty";
  }
  return {};
}

std::string CheckBmp(std::span<const unsigned char> bytes, const std::string& name,
                     TextureLimit limit) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return {};  // not a BMP: SDL says so itself
  }
  // What SDL decodes; any other value it would read as plain pixels.
  constexpr std::uint32_t kRgb = 0;
  constexpr std::uint32_t kRle8 = 1;
  constexpr std::uint32_t kRle4 = 2;
  constexpr std::uint32_t kBitfields = 3;

  // The header read field by field as SDL reads it, zeros past the end, and
  // how far SDL reads before it allocates the surface.
  const std::uint64_t pixelOffset = Field(bytes, 10, 4);
  const std::uint32_t infoSize = Field(bytes, 14, 4);
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::size_t headerEnd = 0;
  if (infoSize == 12) {  // the old core header: unsigned 16-bit sizes
    width = Field(bytes, 18, 2);
    height = Field(bytes, 20, 2);
    bitsPerPixel = Field(bytes, 24, 2);
    headerEnd = 26;
  } else if (infoSize >= 40) {
    width = static_cast<std::int32_t>(Field(bytes, 18, 4));
    height = static_cast<std::int32_t>(Field(bytes, 22, 4));  // negative: rows top-down
    bitsPerPixel = Field(bytes, 28, 2);
    compression = Field(bytes, 30, 4);
    headerEnd = 54;
    // The masks that follow decide the pixel format; a 64-byte header has
    // none, a 40-byte one has them only with bit fields.
    if (infoSize != 64) {
      if (compression == kBitfields || infoSize >= 52) {
        headerEnd = 66;
      }
      if (infoSize >= 56) {
        headerEnd = 70;
      }
    }
  } else {
    return {};  // SDL reads no sizes and refuses them as 0x0
  }
  height = height < 0 ? -height : height;
  if (width <= 0 || height == 0) {
    return {};  // sizes SDL refuses on its own
  }
  if (bitsPerPixel == 0 || bitsPerPixel == 3 || bitsPerPixel == 5 || bitsPerPixel == 6 ||
      bitsPerPixel == 7) {
    return {};  // depths SDL refuses on its own, before allocating
  }
  if (bytes.size() < headerEnd) {
    return Quoted(name) + " is truncated: its header takes " + std::to_string(headerEnd) +
           " bytes, the file holds " + std::to_string(bytes.size());
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);

  if (compression != kRgb && compression != kRle8 && compression != kRle4 &&
      compression != kBitfields) {
    return Quoted(name) + " uses compression " + std::to_string(compression) +
           ", which SDL does not decode";
  }
  const bool runLength = compression == kRle8 || compression == kRle4;
  const bool stated = limit.width > 0 && limit.height > 0;
  const std::int64_t maxW = stated ? limit.width : kAssumedMaxTextureSide;
  const std::int64_t maxH = stated ? limit.height : kAssumedMaxTextureSide;
  const bool pastTexture = width > maxW || height > maxH;
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  const bool overBudget = pixels > kMaxBmpDecodedBytes / 4;
  const std::string largest = std::to_string(maxW) + "x" + std::to_string(maxH);

  if (runLength) {
    // A run-length coded file's size says nothing about its pixels, so the
    // texture limit and the memory budget are all that bound it.
    if (stated && pastTexture) {
      return Quoted(name) + " is " + size + ", larger than the renderer's largest texture (" +
             largest + ")";
    }
    if (overBudget) {
      return Quoted(name) + " is " + size + ", more than the " +
             std::to_string(kMaxBmpDecodedBytes / 4) + " pixels (" +
             std::to_string(kMaxBmpDecodedBytes >> 20) + " MiB) a run-length coded image may " +
             "decode to";
    }
    return {};
  }

  // Rows are padded to 4 bytes, but SDL reads rows of fewer than 8 bits a
  // pixel byte by byte, so the last of those needs no padding in the file.
  const auto w = static_cast<std::uint64_t>(width);
  const auto rows = static_cast<std::uint64_t>(height);
  const std::uint64_t rowBits = w * bitsPerPixel;  // below 2^47
  const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
  const std::uint64_t lastRowBytes = bitsPerPixel < 8 ? (rowBits + 7) / 8 : rowBytes;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t head = pixelOffset + lastRowBytes;
  if (rows - 1 != 0 && rowBytes > (kMax - head) / (rows - 1)) {
    return Quoted(name) + " is " + size + " at " + std::to_string(bitsPerPixel) +
           " bits a pixel, more than any file can hold";
  }
  const std::uint64_t needed = head + (rows - 1) * rowBytes;
  if (needed > bytes.size()) {
    return Quoted(name) + " is truncated: its header promises " + std::to_string(needed) +
           " bytes, the file holds " + std::to_string(bytes.size());
  }
  // Its pixels are all there, so the file bounds its memory; only an image
  // both past the texture limit and over the budget is stopped here, as
  // SDL would decode all of it before refusing the texture.
  if (pastTexture && overBudget) {
    return Quoted(name) + " is " + size + ", larger than " +
           (stated ? "the renderer's largest texture (" + largest + ")"
                   : "the " + largest + " a texture may have");
  }
  return {};
}

}  // namespace sapling::sdl::detail
