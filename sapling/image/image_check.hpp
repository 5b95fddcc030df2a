#pragma once

// What the image loader knows before any decoder sees a byte: which format a
// file holds, the size bound every format shares, and the one table that
// gives each format its signature, its names and its check. Private to the
// library.

#include <cstdint>
#include <span>
#include <string>

#include "image/bmp_check.hpp"
#include "image/jpeg_check.hpp"
#include "sapling/core/error.hpp"

namespace sapling::image::detail {

// No PNG or JPEG may decode to more than this, counted at 4 bytes a pixel
// (what its texture holds): 4096 x 4096, or any other shape of 16 Mi pixels.
inline constexpr std::uint64_t kMaxImageDecodedBytes = 64ULL << 20;  // 64 MiB

enum class ImageFormat { Bmp, Png, Jpeg };

// What a check learns that its decoder needs; only JPEG has any.
struct ImageFacts {
  JpegFacts jpeg;
};

// The format by content: PNG's signature or JPEG's start-of-image marker;
// anything else goes to the bitmap loader, which says what is wrong with it.
// The loader asks only for a file whose name does not end in .bmp.
[[nodiscard]] ImageFormat SniffImage(std::span<const unsigned char> bytes) noexcept;

// The format a file that could not be read was meant to be, by its name's
// extension (.png, .jpg, .jpeg, any case); anything else counts as a bitmap.
[[nodiscard]] ImageFormat FormatByName(const std::string& path);

// Whether the name ends in .bmp (any case): such a file is a bitmap whatever
// it holds, loaded or refused by the bitmap loader and logged as one.
[[nodiscard]] bool HasBmpName(const std::string& path);

// The format's name in messages: "BMP", "PNG", "JPEG".
[[nodiscard]] const char* FormatName(ImageFormat format) noexcept;

// The prefix of every log line about a file of `format` that failed to load.
[[nodiscard]] const char* LoadFailurePrefix(ImageFormat format) noexcept;

// Says whether the decoder of `format` may be handed `bytes`, the whole of
// the file `name`, by that format's own check (CheckBmp, CheckPng,
// CheckJpeg), and fills `facts`. A build without a decoder for the format
// has no check for it either: the file passes here and the loader refuses it.
[[nodiscard]] core::Error CheckImage(ImageFormat format, std::span<const unsigned char> bytes,
                                     const std::string& name, TextureLimit limit,
                                     ImageFacts& facts);

// Refuses a width x height that is zero, beyond the renderer's largest texture
// (when it says) or beyond kMaxImageDecodedBytes.
[[nodiscard]] core::Error CheckImageSize(const std::string& name, std::uint64_t width,
                                         std::uint64_t height, TextureLimit limit);

}  // namespace sapling::image::detail
