#pragma once

// Bitmap files as bytes, of any shape the loader has to judge: old and new
// headers, every bit depth, run-length coded, cut short or padded out.

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

using Bytes = std::vector<unsigned char>;

inline void Put(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
  }
}

struct Shape {
  std::int64_t width = 1;
  std::int64_t height = 1;  // negative: top-down
  int bpp = 24;
  std::uint32_t compression = 0;
  std::size_t pixelBytes = 0;  // what follows the pixel offset
  bool coreHeader = false;     // the old 12-byte header
  int colours = -1;            // palette entries; -1: 2^bpp up to 8 bits
  std::int64_t offset = -1;    // -1: right after the palette
};

// A BMP file of the given shape; its pixel bytes are a pattern, not black,
// so nothing depends on zeros.
inline Bytes Bmp(const Shape& s) {
  const int colours = s.colours >= 0 ? s.colours : (s.bpp <= 8 ? 1 << s.bpp : 0);
  const std::size_t info = s.coreHeader ? 12 : 40;
  const std::size_t palette = static_cast<std::size_t>(colours) * (s.coreHeader ? 3 : 4);
  const std::uint64_t offset =
      s.offset >= 0 ? static_cast<std::uint64_t>(s.offset) : 14 + info + palette;
  Bytes out = {'B', 'M'};
  Put(out, offset + s.pixelBytes, 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, info, 4);
  if (s.coreHeader) {
    Put(out, static_cast<std::uint64_t>(s.width), 2);
    Put(out, static_cast<std::uint64_t>(s.height), 2);
    Put(out, 1, 2);
    Put(out, static_cast<std::uint64_t>(s.bpp), 2);
  } else {
    Put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(s.width)), 4);
    Put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(s.height)), 4);
    Put(out, 1, 2);
    Put(out, static_cast<std::uint64_t>(s.bpp), 2);
    Put(out, s.compression, 4);
    Put(out, s.pixelBytes, 4);
    Put(out, 2835, 4);
    Put(out, 2835, 4);
    Put(out, s.colours >= 0 ? static_cast<std::uint64_t>(s.colours) : 0, 4);
    Put(out, 0, 4);
  }
  out.resize(out.size() + palette, 0);
  for (std::size_t i = 0; i < s.pixelBytes; ++i) {
    out.push_back(static_cast<unsigned char>(0x5A + 7 * i));
  }
  return out;
}

// Run-length coded pixels that are just the end-of-bitmap mark.
inline Shape Rle(std::int64_t w, std::int64_t h, int bpp) {
  return Shape{w, h, bpp, bpp == 8 ? 1u : 2u, 2};
}

inline Bytes Rle(const Shape& s) {
  Bytes b = Bmp(s);
  b[b.size() - 2] = 0;
  b[b.size() - 1] = 1;
  return b;
}

// Whether SDL's own loader takes `bytes`, read from memory.
inline bool SdlLoads(const Bytes& bytes) {
  SDL_RWops* const rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (rw == nullptr) {
    return false;
  }
  SDL_Surface* const surface = SDL_LoadBMP_RW(rw, 1);
  if (surface == nullptr) {
    return false;
  }
  SDL_FreeSurface(surface);
  return true;
}

}  // namespace testing_support
