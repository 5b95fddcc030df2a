#pragma once

// Bitmap files as bytes, of any shape the loader has to judge: old and new
// headers, every bit depth, run-length coded, cut short or padded out.

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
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
  int colors = -1;             // palette entries; -1: 2^bpp up to 8 bits
  std::int64_t offset = -1;    // -1: right after the palette
  std::uint32_t info = 0;      // the info header's size; 0: 12 or 40 by coreHeader
};

// The color masks a bit-fields image of `bpp` bits carries: R, G, B, A.
inline std::vector<std::uint32_t> Masks(int bpp) {
  if (bpp == 16) {
    return {0xF800, 0x07E0, 0x001F, 0};
  }
  return {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
}

// A BMP file of the given shape; its pixel bytes are a pattern, not black,
// so nothing depends on zeros.
inline Bytes Bmp(const Shape& s) {
  const int colors = s.colors >= 0 ? s.colors : (s.bpp <= 8 ? 1 << s.bpp : 0);
  const std::size_t info = s.info != 0 ? s.info : (s.coreHeader ? 12 : 40);
  const bool core = info == 12;
  // A 40-byte header with bit fields keeps its masks right after it.
  const std::size_t trailingMasks = info == 40 && s.compression == 3 ? 12 : 0;
  const std::size_t palette = static_cast<std::size_t>(colors) * (core ? 3 : 4);
  const std::uint64_t offset =
      s.offset >= 0 ? static_cast<std::uint64_t>(s.offset) : 14 + info + trailingMasks + palette;
  Bytes out = {'B', 'M'};
  Put(out, offset + s.pixelBytes, 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, info, 4);
  if (core) {
    Put(out, static_cast<std::uint64_t>(s.width), 2);
    Put(out, static_cast<std::uint64_t>(s.height), 2);
    Put(out, 1, 2);
    Put(out, static_cast<std::uint64_t>(s.bpp), 2);
  } else {
    Put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(s.width)), 4);
    Put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(s.height)), 4);
    Put(out, 1, 2);
    Put(out, static_cast<std::uint64_t>(s.bpp), 2);
    if (info >= 40) {
      Put(out, s.compression, 4);
      Put(out, s.pixelBytes, 4);
      Put(out, 2835, 4);
      Put(out, 2835, 4);
      Put(out, s.colors >= 0 ? static_cast<std::uint64_t>(s.colors) : 0, 4);
      Put(out, 0, 4);
    }
    // Masks where the larger headers keep them (the 64-byte one has none);
    // the rest of a header, color space and all, zeros.
    const std::size_t end = 14 + info + trailingMasks;
    if (info != 64 && (info >= 52 || trailingMasks != 0)) {
      const std::vector<std::uint32_t> masks = Masks(s.bpp);
      const std::size_t count = info >= 56 ? 4 : 3;
      for (std::size_t i = 0; i < count; ++i) {
        Put(out, masks[i], 4);
      }
    }
    out.resize(end, 0);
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

// What SDL's own loader does with `bytes` from memory while no single
// allocation may exceed `ceiling`: anything larger is refused (SDL then fails
// with its out-of-memory error) and noted, so a header that would make SDL
// allocate gigabytes is seen without the memory ever being taken.
struct SdlOutcome {
  bool loaded = false;
  std::string error;          // SDL's text when it failed
  std::size_t largest = 0;    // the largest single request
  bool refusedLarge = false;  // a request above the ceiling was made
};

namespace bmp_fixtures_detail {

struct Hooks {
  SDL_malloc_func malloc = nullptr;
  SDL_calloc_func calloc = nullptr;
  SDL_realloc_func realloc = nullptr;
  SDL_free_func free = nullptr;
  std::size_t ceiling = 0;
  std::size_t largest = 0;
  bool refused = false;
};

inline Hooks& State() {
  static Hooks hooks;
  return hooks;
}

inline bool Allowed(std::size_t bytes) {
  Hooks& h = State();
  h.largest = std::max(h.largest, bytes);
  if (bytes > h.ceiling) {
    h.refused = true;
    return false;
  }
  return true;
}

inline void* Malloc(std::size_t size) { return Allowed(size) ? State().malloc(size) : nullptr; }
inline void* Calloc(std::size_t n, std::size_t size) {
  const std::size_t total = size != 0 && n > SIZE_MAX / size ? SIZE_MAX : n * size;
  return Allowed(total) ? State().calloc(n, size) : nullptr;
}
inline void* Realloc(void* p, std::size_t size) {
  return Allowed(size) ? State().realloc(p, size) : nullptr;
}
inline void Free(void* p) { State().free(p); }

}  // namespace bmp_fixtures_detail

inline SdlOutcome SdlLoadWithin(const Bytes& bytes, std::size_t ceiling) {
  namespace d = bmp_fixtures_detail;
  SdlOutcome outcome;
  d::Hooks& h = d::State();
  SDL_GetMemoryFunctions(&h.malloc, &h.calloc, &h.realloc, &h.free);
  h.ceiling = ceiling;
  h.largest = 0;
  h.refused = false;
  SDL_SetMemoryFunctions(d::Malloc, d::Calloc, d::Realloc, d::Free);
  SDL_ClearError();
  SDL_RWops* const rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SDL_Surface* const surface = rw != nullptr ? SDL_LoadBMP_RW(rw, 1) : nullptr;
  outcome.loaded = surface != nullptr;
  if (surface == nullptr) {
    outcome.error = SDL_GetError();
  }
  SDL_FreeSurface(surface);
  SDL_SetMemoryFunctions(h.malloc, h.calloc, h.realloc, h.free);
  outcome.largest = h.largest;
  outcome.refusedLarge = h.refused;
  return outcome;
}

}  // namespace testing_support
