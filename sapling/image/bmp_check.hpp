#pragma once

// The bitmap loader's own reading and checking, before SDL sees a byte.
// Private to the library: only the image units, sdl/texture2d.cpp and the
// tests include it.
//
// The limits, all in one place:
//  - An uncompressed image (plain or bit fields) holds every pixel it decodes
//    to, so the file itself bounds it: it is taken up to the renderer's
//    largest texture, and the file may be as large as such an image needs
//    (MaxBmpFileBytes). Past that texture it is still handed to SDL while it
//    decodes within kMaxBmpDecodedBytes, so SDL's own texture error says why.
//  - A run-length coded image can decode to a thousand times its bytes, so it
//    must fit both the renderer's largest texture and kMaxBmpDecodedBytes.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"

namespace sapling::image::detail {

// The largest texture the renderer takes; 0 when it doesn't say.
struct TextureLimit {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Stands in for the renderer's largest texture when it states none.
inline constexpr std::int64_t kAssumedMaxTextureSide = 16384;
// Room in a file beyond its pixels: headers, palette, anything appended.
inline constexpr std::uint64_t kBmpFileSlackBytes = 1ULL << 20;  // 1 MiB
// SDL reads a file from memory through a signed 32-bit length.
inline constexpr std::uint64_t kMaxBmpReadBytes = 0x7FFFFFFF;
// No run-length coded image may decode to more than this, counted at 4 bytes
// a pixel (what its texture holds): 4096 x 4096, or any shape of 16 Mi pixels.
inline constexpr std::uint64_t kMaxBmpDecodedBytes = 64ULL << 20;  // 64 MiB

// The largest file read for a renderer whose largest texture is `limit`: an
// uncompressed image of that size at 32 bits a pixel, plus the slack.
[[nodiscard]] std::uint64_t MaxBmpFileBytes(TextureLimit limit);

// MaxBmpFileBytes for a renderer that states no limit: 1 GiB + 1 MiB.
inline constexpr std::uint64_t kMaxBmpFileBytes =
    static_cast<std::uint64_t>(kAssumedMaxTextureSide * kAssumedMaxTextureSide) * 4 +
    kBmpFileSlackBytes;

// Reads the whole of `path` into `out` through the library's one file reader
// (core/read_file): never blocking, refusing what is not a regular file and a
// file over `maxBytes` (in words of its own), and an empty file too.
[[nodiscard]] core::Error ReadBmpFile(const std::string& path, std::vector<unsigned char>& out,
                                      std::uint64_t maxBytes = kMaxBmpFileBytes);

// Says whether SDL may be handed `bytes`, the whole of the file `name`. SDL
// sizes (and zero-fills) its surface from the header before it reads a pixel,
// and reads a header cut short as zeros, so this refuses every header that
// ends before the fields SDL reads ahead of that allocation, every header
// that promises more pixels than the bytes hold, every compression SDL
// doesn't decode, and every image past the limits above. Files that are no
// BMP at all, or that SDL refuses by itself before allocating, pass, so
// SDL's own words say what is wrong. Returns why it is refused.
[[nodiscard]] core::Error CheckBmp(std::span<const unsigned char> bytes, const std::string& name,
                                   TextureLimit limit);

}  // namespace sapling::image::detail
