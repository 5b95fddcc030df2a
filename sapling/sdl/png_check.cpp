/*
 * Checks a PNG from its header to its IEND chunk without inflating it. The header's fields are
 * judged first, so a size or pixel layout that won't do is refused before the chunks are walked.
 * The walk tests the framing and CRC of the chunks and adds up the image data, which is then
 * weighed against the bytes the pixels need. The first problem met is returned as text, and an
 * empty string lets the file through.
 */
#include "sdl/png_check.hpp"

#include <array>
#include <cstdint>

#include "sdl/image_check.hpp"

namespace sapling::sdl::detail {

namespace {

constexpr std::size_t kSignatureBytes = 8;
constexpr std::uint32_t kMaxChunkBytes = 0x7FFFFFFF;  // PNG's own limit, for sizes too
// The most a deflate stream can expand: a 258-byte match in two bits.
constexpr std::uint64_t kMaxInflateRatio = 1032;

std::uint32_t U32(std::span<const unsigned char> b, std::size_t at) {
  // PNG numbers have their high byte first. The bytes are widened before the shift, since a set
  // top bit shifted by 24 would not fit a signed int. The caller makes sure that four bytes exist.
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

// CRC-32 as PNG computes it over a chunk's type and data.
constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  // Built at compile time: an entry is what eight one-bit steps make of that byte, so Crc needs
  // one lookup per byte.
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
    table[n] = c;
  }
  return table;
}();

std::uint32_t Crc(std::span<const unsigned char> b) {
  // The register starts as all ones and is inverted at the end, as PNG's CRC requires; without
  // both, stored values wouldn't match.
  std::uint32_t c = 0xFFFFFFFFU;
  for (const unsigned char byte : b) {
    c = kCrcTable[(c ^ byte) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFU;
}

// Plain ranges are used because isalpha depends on the locale.
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string ChunkType(std::span<const unsigned char> b, std::size_t at) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                     b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

// Channels of a colour type at a bit depth, or 0 for a pair PNG doesn't have.
int Channels(unsigned colourType, unsigned depth) {
  const bool wide = depth == 8 || depth == 16;
  const bool anyGrey = depth == 1 || depth == 2 || depth == 4 || wide;
  switch (colourType) {
    case 0:
      return anyGrey ? 1 : 0;  // grey
    case 2:
      return wide ? 3 : 0;  // RGB
    case 3:
      // A palette pixel is one index, hence one channel, whatever the palette's colors hold.
      return anyGrey && depth != 16 ? 1 : 0;  // palette
    case 4:
      return wide ? 2 : 0;  // grey and alpha
    case 6:
      return wide ? 4 : 0;  // RGBA
    default:
      return 0;
  }
}

// Bytes of filtered scanlines the image data must inflate to.
std::uint64_t InflatedBytes(std::uint64_t w, std::uint64_t h, std::uint64_t bitsPerPixel,
                            bool interlaced) {
  const auto pass = [&](std::uint64_t x0, std::uint64_t y0, std::uint64_t dx, std::uint64_t dy) {
    // Counts the columns that a pass starting at x0 with step dx touches, rounded up: 5 wide from
    // 2 by 4 gives (3 + 3) / 4 = 1. An image too narrow to reach x0 gives 0, which also keeps the
    // subtraction from wrapping.
    const std::uint64_t pw = w > x0 ? (w - x0 + dx - 1) / dx : 0;
    const std::uint64_t ph = h > y0 ? (h - y0 + dy - 1) / dy : 0;
    // A row is one filter byte and its pixels rounded up to whole bytes: 10 pixels of 1 bit take 1
    // + 2 = 3. A pass without pixels has no rows and so no filter bytes.
    return pw == 0 || ph == 0 ? 0 : ph * (1 + (pw * bitsPerPixel + 7) / 8);
  };
  if (!interlaced) {
    return pass(0, 0, 1, 1);
  }
  // The seven passes of PNG's interlacing. They cover the same pixels in more rows, so they need
  // more bytes: 5x5 in 8-bit grey takes 36, against 30 in one pass.
  return pass(0, 0, 8, 8) + pass(4, 0, 8, 8) + pass(0, 4, 4, 8) + pass(2, 0, 4, 4) +
         pass(0, 2, 2, 4) + pass(1, 0, 2, 2) + pass(0, 1, 1, 2);
}

}  // namespace

std::string CheckPng(std::span<const unsigned char> bytes, const std::string& name,
                     TextureLimit limit) {
  const std::string quoted = QuotedName(name);
  const std::string invalid = quoted + " is not a valid PNG: ";
  // Signature, then IHDR: length, type, 13 bytes, CRC.
  constexpr std::size_t kHeaderEnd = kSignatureBytes + 8 + 13 + 4;
  // The header ends at 8 + 8 + 13 + 4 = 33 bytes. With that many present, the fixed offsets below
  // stay in bounds.
  if (bytes.size() < kHeaderEnd) {
    return quoted + " is truncated: it ends inside its header (" + std::to_string(bytes.size()) +
           " bytes)";
  }
  // The type comes before the length, so a file that opens with another chunk is told so and not
  // that IHDR has the wrong size.
  if (ChunkType(bytes, kSignatureBytes + 4) != "IHDR") {
    return invalid + "its first chunk is not IHDR";
  }
  if (const std::uint32_t length = U32(bytes, kSignatureBytes); length != 13) {
    return invalid + "its IHDR chunk holds " + std::to_string(length) + " bytes, not 13";
  }
  constexpr std::size_t kIhdr = kSignatureBytes + 8;
  const std::uint64_t width = U32(bytes, kIhdr);
  const std::uint64_t height = U32(bytes, kIhdr + 4);
  const unsigned depth = bytes[kIhdr + 8];
  const unsigned colourType = bytes[kIhdr + 9];
  const unsigned compression = bytes[kIhdr + 10];
  const unsigned filter = bytes[kIhdr + 11];
  const unsigned interlace = bytes[kIhdr + 12];
  if (width > kMaxChunkBytes || height > kMaxChunkBytes) {
    return invalid + "its size " + std::to_string(width) + "x" + std::to_string(height) +
           " is beyond PNG's limit";
  }
  if (std::string why = CheckImageSize(name, width, height, limit); !why.empty()) {
    return why;
  }
  const int channels = Channels(colourType, depth);
  if (channels == 0) {
    return invalid + "bit depth " + std::to_string(depth) + " with colour type " +
           std::to_string(colourType);
  }
  if (compression != 0 || filter != 0 || interlace > 1) {
    return invalid + "compression method " + std::to_string(compression) + ", filter method " +
           std::to_string(filter) + ", interlace method " + std::to_string(interlace);
  }

  // Every chunk whole, up to and including IEND.
  std::uint64_t imageData = 0;
  // Back to the first chunk, so that IHDR's CRC is tested like the others'.
  std::size_t at = kSignatureBytes;
  for (;;) {
    if (at == bytes.size()) {
      return quoted + " is truncated: it ends before its IEND chunk";
    }
    // The position can't pass the end, because a chunk is stepped over after it was found whole;
    // the subtraction doesn't wrap.
    if (bytes.size() - at < 8) {
      return quoted + " is truncated: it ends inside a chunk header at byte " +
             std::to_string(at);
    }
    const std::uint32_t length = U32(bytes, at);
    if (!IsLetter(bytes[at + 4]) || !IsLetter(bytes[at + 5]) || !IsLetter(bytes[at + 6]) ||
        !IsLetter(bytes[at + 7])) {
      return invalid + "the chunk at byte " + std::to_string(at) + " has no valid type";
    }
    const std::string type = ChunkType(bytes, at + 4);
    if (length > kMaxChunkBytes) {
      return invalid + "its " + type + " chunk at byte " + std::to_string(at) + " claims " +
             std::to_string(length) + " bytes";
    }
    // The extra 4 bytes are the CRC behind the data. The 8 taken off were found present above.
    if (bytes.size() - at - 8 < static_cast<std::uint64_t>(length) + 4) {
      return quoted + " is truncated: it ends inside its " + type + " chunk at byte " +
             std::to_string(at);
    }
    // The decoder checks these too, but prints its complaint itself.
    if (Crc(bytes.subspan(at + 4, 4 + static_cast<std::size_t>(length))) !=
        U32(bytes, at + 8 + length)) {
      return quoted + " is damaged: its " + type + " chunk at byte " + std::to_string(at) +
             " fails its CRC";
    }
    if (type == "IDAT") {
      // The image data may be split over several IDAT chunks that form one compressed stream, so
      // their lengths are summed.
      imageData += length;
    }
    // Length, type, data and CRC: an empty chunk takes 12 bytes.
    at += 8 + static_cast<std::size_t>(length) + 4;
    if (type == "IEND") {
      // Bytes after IEND are not looked at.
      break;
    }
  }

  const std::uint64_t needed = InflatedBytes(
      width, height, static_cast<std::uint64_t>(channels) * depth, interlace == 1);
  // A lower bound, which catches image data that can't be enough at the best possible compression.
  // A 1000x1000 RGBA image of 8 bits needs 1000 * 4001 = 4001000 bytes, so fewer than 3877 bytes
  // of image data are refused.
  if (needed > imageData * kMaxInflateRatio) {
    return quoted + " is truncated: its " + std::to_string(width) + "x" + std::to_string(height) +
           " pixels need " + std::to_string(needed) + " bytes once inflated, more than its " +
           std::to_string(imageData) + " bytes of image data can hold";
  }
  return {};
}

}  // namespace sapling::sdl::detail
