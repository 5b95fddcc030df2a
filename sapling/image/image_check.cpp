/*
 * Matches a file to an image format, by its first bytes or by its extension, and hands it to that
 * format's check. The constant table kFormats drives both matches, the format names and the choice
 * of check, so these stay in step when a row changes. Both searches take the first row that fits
 * and fall back to bitmap. The size check stands apart from the table and works on a width and
 * height the caller already has.
 */
#include "image/image_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "core/read_file.hpp"

#if SAPLING_WITH_IMAGES
#include "image/png_check.hpp"
#endif

namespace sapling::image::detail {

using core::detail::Quoted;

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1A, '\n'};
constexpr std::array<unsigned char, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};

using Check = core::Error (*)(std::span<const unsigned char> bytes, const std::string& name,
                              TextureLimit limit, ImageFacts& facts);

// One row per format. A row's signature is what its files start with; the
// bitmap's is empty, so it takes whatever no other row claims, and stays last.
struct FormatRow {
  ImageFormat format;
  const char* name;
  std::span<const unsigned char> signature;
  // Compared with an extension already in lower case, so each entry is written in lower case with
  // its dot.
  std::array<std::string_view, 2> extensions;
  Check check;  // null where this build has no decoder for the format
};

#if SAPLING_WITH_IMAGES
constexpr Check kPngCheck = [](std::span<const unsigned char> bytes, const std::string& name,
                               TextureLimit limit,
                               ImageFacts& /*facts*/) { return CheckPng(bytes, name, limit); };
constexpr Check kJpegCheck = [](std::span<const unsigned char> bytes, const std::string& name,
                                TextureLimit limit, ImageFacts& facts) {
  return CheckJpeg(bytes, name, limit, facts.jpeg);
};
#else
constexpr Check kPngCheck = nullptr;
constexpr Check kJpegCheck = nullptr;
#endif

constexpr std::array<FormatRow, 3> kFormats = {{
    {ImageFormat::Png, "PNG", kPngSignature, {".png", ""}, kPngCheck},
    {ImageFormat::Jpeg, "JPEG", kJpegSignature, {".jpg", ".jpeg"}, kJpegCheck},
    {ImageFormat::Bmp,
     "BMP",
     {},
     {".bmp", ""},
     [](std::span<const unsigned char> bytes, const std::string& name, TextureLimit limit,
        ImageFacts& /*facts*/) { return CheckBmp(bytes, name, limit); }},
}};

// Needs a row in kFormats for each ImageFormat, since find_if's result is dereferenced as it
// comes: a new enumerator needs its row too.
const FormatRow& RowOf(ImageFormat format) noexcept {
  return *std::find_if(kFormats.begin(), kFormats.end(),
                       [format](const FormatRow& row) { return row.format == format; });
}

// Only the last extension counts, dot included: "a.png.BMP" gives ".bmp".
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

ImageFormat SniffImage(std::span<const unsigned char> bytes) noexcept {
  for (const FormatRow& row : kFormats) {
    // The size test comes first, so std::equal never reads past a short file: the two bytes FF D8
    // don't count as JPEG.
    if (bytes.size() >= row.signature.size() &&
        std::equal(row.signature.begin(), row.signature.end(), bytes.begin())) {
      return row.format;
    }
  }
  return ImageFormat::Bmp;
}

bool HasBmpName(const std::string& path) { return LowerExtension(path) == ".bmp"; }

ImageFormat FormatByName(const std::string& path) {
  const std::string ext = LowerExtension(path);
  for (const FormatRow& row : kFormats) {
    // A path without an extension matches no row and counts as a bitmap.
    if (!ext.empty() &&
        std::find(row.extensions.begin(), row.extensions.end(), ext) != row.extensions.end()) {
      return row.format;
    }
  }
  return ImageFormat::Bmp;
}

const char* FormatName(ImageFormat format) noexcept { return RowOf(format).name; }

const char* LoadFailurePrefix(ImageFormat format) noexcept {
  return format == ImageFormat::Bmp ? "Failed to load bmp: " : "Failed to load image: ";
}

core::Error CheckImage(ImageFormat format, std::span<const unsigned char> bytes,
                       const std::string& name, TextureLimit limit, ImageFacts& facts) {
  // Cleared before the check runs, so a reused `facts` carries nothing over from an earlier file.
  facts = {};
  const Check check = RowOf(format).check;
  return check != nullptr ? check(bytes, name, limit, facts) : core::NoError();
}

core::Error CheckImageSize(const std::string& name, std::uint64_t width, std::uint64_t height,
                           TextureLimit limit) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    return core::Error(Quoted(name) + " has a zero size (" + size + ")");
  }
  // The texture limit applies only when both its sides are positive, which is tested before the
  // casts: a negative side would become a huge unsigned one.
  if (limit.width > 0 && limit.height > 0 &&
      (width > static_cast<std::uint64_t>(limit.width) ||
       height > static_cast<std::uint64_t>(limit.height))) {
    return core::Error(Quoted(name) + " is " + size +
                       ", larger than the renderer's largest texture (" +
                       std::to_string(limit.width) + "x" + std::to_string(limit.height) + ")");
  }
  // Both below 2^32 for every caller, so the product can't overflow.
  if (width * height > kMaxImageDecodedBytes / 4) {
    // At 4 bytes a pixel the bound is 16777216 pixels: 4096x4096 just passes, while 8192x2049 is
    // refused even where the texture limit allows it.
    return core::Error(Quoted(name) + " is " + size + ", more than the " +
                       std::to_string(kMaxImageDecodedBytes / 4) + " pixels (" +
                       std::to_string(kMaxImageDecodedBytes >> 20) +
                       " MiB) an image may decode to");
  }
  return core::NoError();
}

}  // namespace sapling::image::detail
