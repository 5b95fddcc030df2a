#include "image/png_check.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/read_file.hpp"
#include "image/image_check.hpp"

namespace sapling::image::detail {

using core::detail::Quoted;

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::uint32_t kMaxChunkBytes = 0x7FFFFFFF;  // PNG's own limit, for sizes too
// The most a deflate stream can expand: a 258-byte match in two bits.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// What the image data may inflate to past its last row before it is refused.
constexpr std::uint64_t kTrailingInflateBytes = 64 << 10;

std::uint32_t U32(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

// CRC-32 as PNG computes it over a chunk's type and data (zlib's is fast).
std::uint32_t Crc(std::span<const unsigned char> b) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), b.data(), static_cast<uInt>(b.size())));
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ChunkType(std::span<const unsigned char> b, std::size_t at) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// Channels of a color type at a bit depth, or 0 for a pair PNG doesn't have.
int Channels(unsigned colorType, unsigned depth) {
  const bool wide = depth == 8 || depth == 16;
  const bool anyGray = depth == 1 || depth == 2 || depth == 4 || wide;
  switch (colorType) {
    case 0:
      return anyGray ? 1 : 0;  // gray
    case 2:
      return wide ? 3 : 0;  // RGB
    case 3:
      return anyGray && depth != 16 ? 1 : 0;  // palette
    case 4:
      return wide ? 2 : 0;  // gray and alpha
    case 6:
      return wide ? 4 : 0;  // RGBA
    default:
      return 0;
  }
}

// The filtered scanlines the image data must inflate to: how many rows of
// how many bytes (filter byte included), pass after pass.
struct Rows {
  std::uint64_t count;
  std::uint64_t bytes;
};

std::vector<Rows> Scanlines(std::uint64_t w, std::uint64_t h, std::uint64_t bitsPerPixel,
                            bool interlaced) {
  std::vector<Rows> rows;
  const auto pass = [&](std::uint64_t x0, std::uint64_t y0, std::uint64_t dx, std::uint64_t dy) {
    const std::uint64_t pw = w > x0 ? (w - x0 + dx - 1) / dx : 0;
    const std::uint64_t ph = h > y0 ? (h - y0 + dy - 1) / dy : 0;
    if (pw != 0 && ph != 0) {
      rows.push_back({ph, 1 + (pw * bitsPerPixel + 7) / 8});
    }
  };
  if (!interlaced) {
    pass(0, 0, 1, 1);
    return rows;
  }
  constexpr std::uint64_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const auto& p : kPasses) {
    pass(p[0], p[1], p[2], p[3]);
  }
  return rows;
}

// What the header (IHDR) says.
struct PngHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  unsigned depth = 0;
  int channels = 0;
  bool interlaced = false;
};

// The signature's IHDR chunk: its place, its size and fields PNG allows.
core::Error CheckHeader(std::span<const unsigned char> bytes, const std::string& name,
                        TextureLimit limit, PngHeader& header) {
  const std::string quoted = Quoted(name);
  const std::string invalid = quoted + " is not a valid PNG: ";
  // Signature, then IHDR: length, type, 13 bytes, CRC.
  constexpr std::size_t kHeaderEnd = kSignatureBytes + 8 + 13 + 4;
  if (bytes.size() < kHeaderEnd) {
    return core::Error(quoted + " is truncated: it ends inside its header (" +
                       std::to_string(bytes.size()) + " bytes)");
  }
  if (ChunkType(bytes, kSignatureBytes + 4) != "IHDR") {
    return core::Error(invalid + "its first chunk is not IHDR");
  }
  if (const std::uint32_t length = U32(bytes, kSignatureBytes); length != 13) {
    return core::Error(invalid + "its IHDR chunk holds " + std::to_string(length) +
                       " bytes, not 13");
  }
  constexpr std::size_t kIhdr = kSignatureBytes + 8;
  header.width = U32(bytes, kIhdr);
  header.height = U32(bytes, kIhdr + 4);
  header.depth = bytes[kIhdr + 8];
  const unsigned colorType = bytes[kIhdr + 9];
  const unsigned compression = bytes[kIhdr + 10];
  const unsigned filter = bytes[kIhdr + 11];
  const unsigned interlace = bytes[kIhdr + 12];
  header.interlaced = interlace == 1;
  if (header.width > kMaxChunkBytes || header.height > kMaxChunkBytes) {
    return core::Error(invalid + "its size " + std::to_string(header.width) + "x" +
                       std::to_string(header.height) + " is beyond PNG's limit");
  }
  if (core::Error refused = CheckImageSize(name, header.width, header.height, limit)) {
    return refused;
  }
  header.channels = Channels(colorType, header.depth);
  if (header.channels == 0) {
    return core::Error(invalid + "bit depth " + std::to_string(header.depth) + " with color type " +
                       std::to_string(colorType));
  }
  if (compression != 0 || filter != 0 || interlace > 1) {
    return core::Error(invalid + "compression method " + std::to_string(compression) +
                       ", filter method " + std::to_string(filter) + ", interlace method " +
                       std::to_string(interlace));
  }
  return core::NoError();
}

// Where the image data lies: the IDAT chunks in order, and their bytes.
struct ImageData {
  std::vector<std::size_t> chunks;
  std::uint64_t bytes = 0;
};

// The chunk at `at`, whole: a type of letters, a length the file holds, and
// its CRC. `length` is its data's size.
core::Error CheckChunk(std::span<const unsigned char> bytes, std::size_t at,
                       const std::string& quoted, std::uint32_t& length) {
  const std::string invalid = quoted + " is not a valid PNG: ";
  if (bytes.size() - at < 8) {
    return core::Error(quoted + " is truncated: it ends inside a chunk header at byte " +
                       std::to_string(at));
  }
  length = U32(bytes, at);
  if (!IsLetter(bytes[at + 4]) || !IsLetter(bytes[at + 5]) || !IsLetter(bytes[at + 6]) ||
      !IsLetter(bytes[at + 7])) {
    return core::Error(invalid + "the chunk at byte " + std::to_string(at) + " has no valid type");
  }
  const std::string where = ChunkType(bytes, at + 4) + " chunk at byte " + std::to_string(at);
  if (length > kMaxChunkBytes) {
    return core::Error(invalid + "its " + where + " claims " + std::to_string(length) + " bytes");
  }
  if (bytes.size() - at - 8 < static_cast<std::uint64_t>(length) + 4) {
    return core::Error(quoted + " is truncated: it ends inside its " + where);
  }
  // The decoder checks these too, but prints its complaint itself.
  if (Crc(bytes.subspan(at + 4, 4 + static_cast<std::size_t>(length))) !=
      U32(bytes, at + 8 + length)) {
    return core::Error(quoted + " is damaged: its " + where + " fails its CRC");
  }
  return core::NoError();
}

// Every chunk whole, up to and including IEND; the image data's found.
core::Error CheckChunks(std::span<const unsigned char> bytes, const std::string& quoted,
                        ImageData& data) {
  std::size_t at = kSignatureBytes;
  for (;;) {
    if (at == bytes.size()) {
      return core::Error(quoted + " is truncated: it ends before its IEND chunk");
    }
    std::uint32_t length = 0;
    if (core::Error refused = CheckChunk(bytes, at, quoted, length)) {
      return refused;
    }
    const std::string type = ChunkType(bytes, at + 4);
    if (type == "IDAT") {
      data.bytes += length;
      data.chunks.push_back(at);
    }
    at += 8 + static_cast<std::size_t>(length) + 4;
    if (type == "IEND") {
      return core::NoError();
    }
  }
}

// Inflates the image data through a small buffer, keeping nothing: the
// stream must be sound, hold every row and start each row with a known
// filter. The decoder would find the same faults, but prints them itself
// before it gives up.
class ImageDataInflater {
 public:
  ImageDataInflater(const std::vector<Rows>& scanlines, std::uint64_t neededBytes,
                    std::string quotedName)
      : rows(scanlines),
        needed(neededBytes),
        most(neededBytes + kTrailingInflateBytes),
        quoted(std::move(quotedName)) {}
  ImageDataInflater(const ImageDataInflater&) = delete;
  ImageDataInflater& operator=(const ImageDataInflater&) = delete;
  ~ImageDataInflater() {
    if (started) {
      inflateEnd(&z);
    }
  }

  core::Error Run(std::span<const unsigned char> bytes, const std::vector<std::size_t>& chunks);

 private:
  core::Error inflateChunk(std::span<const unsigned char> data);
  core::Error checkFilters(std::uint64_t produced);

  const std::vector<Rows>& rows;
  const std::uint64_t needed;
  // The decoder inflates a stream to its end once it has every row, so what
  // runs on past them is inflated too, up to the margin, and refused beyond.
  const std::uint64_t most;
  const std::string quoted;
  z_stream z{};
  bool started = false;
  int result = Z_OK;
  std::array<unsigned char, 1 << 16> out{};
  std::uint64_t got = 0;
  std::size_t pass = 0;
  std::uint64_t rowInPass = 0;
  std::uint64_t nextRowAt = 0;  // offset of the next filter byte
};

core::Error ImageDataInflater::Run(std::span<const unsigned char> bytes,
                                   const std::vector<std::size_t>& chunks) {
  if (inflateInit(&z) != Z_OK) {
    return core::Error(quoted +
                       " could not be checked: " + (z.msg != nullptr ? z.msg : "out of memory"));
  }
  started = true;
  for (std::size_t i = 0; i < chunks.size() && result != Z_STREAM_END && got <= most; ++i) {
    const std::size_t at = chunks[i];
    if (core::Error refused = inflateChunk(bytes.subspan(at + 8, U32(bytes, at)))) {
      return refused;
    }
  }
  if (got < needed) {
    return core::Error(quoted + " is truncated: its image data inflates to " + std::to_string(got) +
                       " bytes, its pixels need " + std::to_string(needed));
  }
  if (got > most) {
    return core::Error(quoted + " is damaged: its image data inflates to more than " +
                       std::to_string(most) + " bytes, its pixels need " + std::to_string(needed));
  }
  return core::NoError();
}

core::Error ImageDataInflater::inflateChunk(std::span<const unsigned char> data) {
  z.next_in = const_cast<unsigned char*>(data.data());  // zlib's API is not const
  z.avail_in = static_cast<uInt>(data.size());
  while ((z.avail_in > 0 || result == Z_OK) && got <= most) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      return core::Error(quoted + " is damaged: its image data does not inflate (" +
                         (z.msg != nullptr ? z.msg : "error " + std::to_string(result)) + ")");
    }
    const std::uint64_t produced = out.size() - z.avail_out;
    if (core::Error refused = checkFilters(produced)) {
      return refused;
    }
    got += produced;
    if (produced == 0 || result == Z_STREAM_END) {
      break;
    }
  }
  return core::NoError();
}

// The filter byte of every row that starts in what the last call produced.
core::Error ImageDataInflater::checkFilters(std::uint64_t produced) {
  while (nextRowAt < got + produced && nextRowAt < needed) {
    const unsigned filter = out[static_cast<std::size_t>(nextRowAt - got)];
    if (filter > 4) {
      return core::Error(quoted + " is damaged: a row of its image data has filter type " +
                         std::to_string(filter));
    }
    nextRowAt += rows[pass].bytes;
    if (++rowInPass == rows[pass].count) {
      ++pass;
      rowInPass = 0;
    }
  }
  return core::NoError();
}

}  // namespace

core::Error CheckPng(std::span<const unsigned char> bytes, const std::string& name,
                     TextureLimit limit) {
  PngHeader header;
  if (core::Error refused = CheckHeader(bytes, name, limit, header)) {
    return refused;
  }
  const std::string quoted = Quoted(name);
  ImageData data;
  if (core::Error refused = CheckChunks(bytes, quoted, data)) {
    return refused;
  }
  const std::vector<Rows> rows =
      Scanlines(header.width, header.height,
                static_cast<std::uint64_t>(header.channels) * header.depth, header.interlaced);
  std::uint64_t needed = 0;
  for (const Rows& r : rows) {
    needed += r.count * r.bytes;
  }
  // Known at once, before a byte is inflated.
  if (needed > data.bytes * kMaxInflateRatio) {
    return core::Error(quoted + " is truncated: its " + std::to_string(header.width) + "x" +
                       std::to_string(header.height) + " pixels need " + std::to_string(needed) +
                       " bytes once inflated, more than its " + std::to_string(data.bytes) +
                       " bytes of image data can hold");
  }
  return ImageDataInflater(rows, needed, quoted).Run(bytes, data.chunks);
}

}  // namespace sapling::image::detail
