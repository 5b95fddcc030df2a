#include "image/bmp_check.hpp"

#include <algorithm>
#include <limits>

#include "core/read_file.hpp"

namespace sapling::image::detail {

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

// What SDL decodes; any other value it would read as plain pixels.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitfields = 3;

// The header as SDL reads it, and how far SDL reads before it allocates the
// surface.
struct BmpHeader {
  std::uint64_t pixelOffset = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // made positive: a negative one only runs top-down
  std::uint32_t bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::size_t headerEnd = 0;
};

// The newer info headers (40 bytes and up): signed 32-bit sizes, and the
// masks that follow decide the pixel format; a 64-byte header has none, a
// 40-byte one has them only with bit fields.
void ReadInfoHeader(std::span<const unsigned char> bytes, std::uint32_t infoSize, BmpHeader& h) {
  h.width = static_cast<std::int32_t>(Field(bytes, 18, 4));
  h.height = static_cast<std::int32_t>(Field(bytes, 22, 4));
  h.bitsPerPixel = Field(bytes, 28, 2);
  h.compression = Field(bytes, 30, 4);
  h.headerEnd = 54;
  if (infoSize != 64) {
    if (h.compression == kBitfields || infoSize >= 52) {
      h.headerEnd = 66;
    }
    if (infoSize >= 56) {
      h.headerEnd = 70;
    }
  }
}

// False for an info header SDL reads no sizes from (and so refuses as 0x0).
bool ReadHeader(std::span<const unsigned char> bytes, BmpHeader& h) {
  h.pixelOffset = Field(bytes, 10, 4);
  const std::uint32_t infoSize = Field(bytes, 14, 4);
  if (infoSize == 12) {  // the old core header: unsigned 16-bit sizes
    h.width = Field(bytes, 18, 2);
    h.height = Field(bytes, 20, 2);
    h.bitsPerPixel = Field(bytes, 24, 2);
    h.headerEnd = 26;
  } else if (infoSize >= 40) {
    ReadInfoHeader(bytes, infoSize, h);
  } else {
    return false;
  }
  h.height = h.height < 0 ? -h.height : h.height;
  return true;
}

// Sizes and depths SDL refuses on its own, before allocating.
bool SdlRefusesItself(const BmpHeader& h) {
  const std::uint32_t bits = h.bitsPerPixel;
  return h.width <= 0 || h.height == 0 || bits == 0 || bits == 3 || bits == 5 || bits == 6 ||
         bits == 7;
}

// The largest texture the image is held to: the renderer's, or the assumed one.
struct TextureBound {
  bool stated = false;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool pastTexture = false;  // the image is wider or taller
  bool overBudget = false;   // the image has more pixels than kMaxBmpDecodedBytes holds
  std::string largest;       // "<width>x<height>"
};

TextureBound BoundFor(const BmpHeader& h, TextureLimit limit) {
  TextureBound b;
  b.stated = limit.width > 0 && limit.height > 0;
  b.width = b.stated ? limit.width : kAssumedMaxTextureSide;
  b.height = b.stated ? limit.height : kAssumedMaxTextureSide;
  b.pastTexture = h.width > b.width || h.height > b.height;
  const auto pixels = static_cast<std::uint64_t>(h.width) * static_cast<std::uint64_t>(h.height);
  b.overBudget = pixels > kMaxBmpDecodedBytes / 4;
  b.largest = std::to_string(b.width) + "x" + std::to_string(b.height);
  return b;
}

std::string SizeText(const BmpHeader& h) {
  return std::to_string(h.width) + "x" + std::to_string(h.height);
}

// A run-length coded file's size says nothing about its pixels, so the
// texture limit and the memory budget are all that bound it.
core::Error CheckRunLength(const std::string& name, const BmpHeader& h, const TextureBound& b) {
  if (b.stated && b.pastTexture) {
    return core::Error(Quoted(name) + " is " + SizeText(h) +
                       ", larger than the renderer's largest texture (" + b.largest + ")");
  }
  if (b.overBudget) {
    return core::Error(Quoted(name) + " is " + SizeText(h) + ", more than the " +
                       std::to_string(kMaxBmpDecodedBytes / 4) + " pixels (" +
                       std::to_string(kMaxBmpDecodedBytes >> 20) +
                       " MiB) a run-length coded image may decode to");
  }
  return core::NoError();
}

// Rows are padded to 4 bytes, but SDL reads rows of fewer than 8 bits a
// pixel byte by byte, so the last of those needs no padding in the file.
core::Error CheckUncompressed(std::span<const unsigned char> bytes, const std::string& name,
                              const BmpHeader& h, const TextureBound& b) {
  const auto w = static_cast<std::uint64_t>(h.width);
  const auto rows = static_cast<std::uint64_t>(h.height);
  const std::uint64_t rowBits = w * h.bitsPerPixel;  // below 2^47
  const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
  const std::uint64_t lastRowBytes = h.bitsPerPixel < 8 ? (rowBits + 7) / 8 : rowBytes;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t head = h.pixelOffset + lastRowBytes;
  if (rows - 1 != 0 && rowBytes > (kMax - head) / (rows - 1)) {
    return core::Error(Quoted(name) + " is " + SizeText(h) + " at " +
                       std::to_string(h.bitsPerPixel) +
                       " bits a pixel, more than any file can hold");
  }
  const std::uint64_t needed = head + (rows - 1) * rowBytes;
  if (needed > bytes.size()) {
    return core::Error(Quoted(name) + " is truncated: its header promises " +
                       std::to_string(needed) + " bytes, the file holds " +
                       std::to_string(bytes.size()));
  }
  // Its pixels are all there, so the file bounds its memory; only an image
  // both past the texture limit and over the budget is stopped here, as
  // SDL would decode all of it before refusing the texture.
  if (b.pastTexture && b.overBudget) {
    return core::Error(Quoted(name) + " is " + SizeText(h) + ", larger than " +
                       (b.stated ? "the renderer's largest texture (" + b.largest + ")"
                                 : "the " + b.largest + " a texture may have"));
  }
  return core::NoError();
}

}  // namespace

std::uint64_t MaxBmpFileBytes(TextureLimit limit) {
  const bool stated = limit.width > 0 && limit.height > 0;
  const auto w = static_cast<std::uint64_t>(stated ? limit.width : kAssumedMaxTextureSide);
  const auto h = static_cast<std::uint64_t>(stated ? limit.height : kAssumedMaxTextureSide);
  // Each side is a signed 32-bit value, so this stays below 2^64.
  return std::min(w * h * 4 + kBmpFileSlackBytes, kMaxBmpReadBytes);
}

core::Error ReadBmpFile(const std::string& path, std::vector<unsigned char>& out,
                        std::uint64_t maxBytes) {
  core::detail::ReadRules rules;
  rules.maxBytes = maxBytes;
  rules.what = "a bitmap";
  rules.tooLarge = TooLarge;
  rules.refuseEmpty = true;
  return core::detail::ReadFileInto(path, rules, out);
}

core::Error CheckBmp(std::span<const unsigned char> bytes, const std::string& name,
                     TextureLimit limit) {
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return core::NoError();  // not a BMP: SDL says so itself
  }
  BmpHeader h;
  if (!ReadHeader(bytes, h) || SdlRefusesItself(h)) {
    return core::NoError();
  }
  if (bytes.size() < h.headerEnd) {
    return core::Error(Quoted(name) + " is truncated: its header takes " +
                       std::to_string(h.headerEnd) + " bytes, the file holds " +
                       std::to_string(bytes.size()));
  }
  if (h.compression != kRgb && h.compression != kRle8 && h.compression != kRle4 &&
      h.compression != kBitfields) {
    return core::Error(Quoted(name) + " uses compression " + std::to_string(h.compression) +
                       ", which SDL does not decode");
  }
  const TextureBound bound = BoundFor(h, limit);
  if (h.compression == kRle8 || h.compression == kRle4) {
    return CheckRunLength(name, h, bound);
  }
  return CheckUncompressed(bytes, name, h, bound);
}

}  // namespace sapling::image::detail
