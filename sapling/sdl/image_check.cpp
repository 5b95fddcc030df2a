/*
 * Tells an image's format from its leading bytes or from its name, and bounds its size before
 * anything is decoded. The functions share no state. Both ways of finding the format fall back to
 * Bmp instead of reporting an unknown one, and the size check hands back its refusal as text.
 */
#include "sdl/image_check.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace sapling::sdl::detail {

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1A, '\n'};

}  // namespace

ImageFormat SniffImage(std::span<const unsigned char> bytes) noexcept {
  // The length is tested first, so std::equal doesn't run off the end of a shorter span.
  if (bytes.size() >= kPngSignature.size() &&
      std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin())) {
    return ImageFormat::Png;
  }
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
    return ImageFormat::Jpeg;
  }
  return ImageFormat::Bmp;
}

namespace {

std::string LowerExtension(const std::string& path) {
  // The extension starts at the last dot and includes it: "a.tar.PNG" gives ".PNG", lowered below
  // to ".png".
  std::string ext = std::filesystem::path(path).extension().string();
  // Taken as unsigned char because tolower is undefined for the negative values a plain char may
  // hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

bool HasBmpName(const std::string& path) { return LowerExtension(path) == ".bmp"; }

ImageFormat FormatByName(const std::string& path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".png") {
    return ImageFormat::Png;
  }
  if (ext == ".jpg" || ext == ".jpeg") {
    return ImageFormat::Jpeg;
  }
  return ImageFormat::Bmp;
}

std::string QuotedName(const std::string& name) { return "'" + name + "'"; }

std::string CheckImageSize(const std::string& name, std::uint64_t width, std::uint64_t height,
                           TextureLimit limit) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    return QuotedName(name) + " has a zero size (" + size + ")";
  }
  // A limit of zero or less on either side counts as unknown and skips this test.
  if (limit.width > 0 && limit.height > 0 &&
      (width > static_cast<std::uint64_t>(limit.width) ||
       height > static_cast<std::uint64_t>(limit.height))) {
    return QuotedName(name) + " is " + size + ", larger than the renderer's largest texture (" +
           std::to_string(limit.width) + "x" + std::to_string(limit.height) + ")";
  }
  // Both below 2^32 for every caller, so the product can't overflow.
  if (width * height > kMaxImageDecodedBytes / 4) {
    // The bound is 67108864 / 4 = 16777216 pixels, so 4097x4096 is refused.
    return QuotedName(name) + " is " + size + ", more than the " +
           std::to_string(kMaxImageDecodedBytes / 4) + " pixels (" +
           std::to_string(kMaxImageDecodedBytes >> 20) + " MiB) an image may decode to";
  }
  return {};
}

}  // namespace sapling::sdl::detail
