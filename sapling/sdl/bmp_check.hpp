#pragma once

// The bitmap loader's own reading and checking, before SDL sees a byte.
// Private to the library: only sdl/texture2d.cpp and the tests include it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sapling::sdl::detail {

// A bitmap file is read whole into memory, and no larger than this.
inline constexpr std::uint64_t kMaxBmpFileBytes = 65ULL << 20;  // 65 MiB
// No image may decode to more than this, counted at 4 bytes a pixel (what its
// texture holds): 4096 x 4096, or any other shape of 16 Mi pixels.
inline constexpr std::uint64_t kMaxBmpDecodedBytes = 64ULL << 20;  // 64 MiB

// The largest texture the renderer takes; 0 when it doesn't say.
struct TextureLimit {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Reads the whole of `path` into `out`. Never blocks: anything that is not a
// regular file (a FIFO, a device, a directory) is refused unread, and so is a
// file over kMaxBmpFileBytes. Returns why it failed, or "" on success.
[[nodiscard]] std::string ReadBmpFile(const std::string& path, std::vector<unsigned char>& out);

// Says whether SDL may be handed `bytes`, the whole of the file `name`. SDL
// sizes (and zero-fills) its surface from the header before it reads a pixel,
// so this refuses every header that promises more pixels than the bytes hold,
// every compression SDL doesn't decode, and every image larger than the
// texture limit (compressed ones) or kMaxBmpDecodedBytes (all). Files that
// are no BMP at all, or that SDL refuses by itself before allocating, pass,
// so SDL's own words say what is wrong. Returns why it is refused, or "".
[[nodiscard]] std::string CheckBmp(std::span<const unsigned char> bytes, const std::string& name,
                                   TextureLimit limit);

}  // namespace sapling::sdl::detail
