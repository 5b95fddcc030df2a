#pragma once

// What the image loader knows before any decoder sees a byte: which format a
// file holds, and the size bound every format shares. Private to the library.

#include <cstdint>
#include <span>
#include <string>

#include "sdl/bmp_check.hpp"

namespace sapling::sdl::detail {

// No PNG or JPEG may decode to more than this, counted at 4 bytes a pixel
// (what its texture holds): 4096 x 4096, or any other shape of 16 Mi pixels.
inline constexpr std::uint64_t kMaxImageDecodedBytes = 64ULL << 20;  // 64 MiB

enum class ImageFormat { Bmp, Png, Jpeg };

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

// Refuses a width x height that is zero, beyond the renderer's largest texture
// (when it says) or beyond kMaxImageDecodedBytes. Returns why, or "".
[[nodiscard]] std::string CheckImageSize(const std::string& name, std::uint64_t width,
                                         std::uint64_t height, TextureLimit limit);

// The file's name in quotes, as every refusal starts.
[[nodiscard]] std::string QuotedName(const std::string& name);

}  // namespace sapling::sdl::detail
