#pragma once

// PNG and JPEG files as bytes, made by the tests themselves: a PNG writer
// (stored deflate blocks, every color type and depth, Adam7 interlacing),
// JPEG skeletons with any frame header, and real JPEGs from ImageMagick's
// convert fed with a PNG written here.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bmp_fixtures.hpp"

namespace testing_support {

inline void PutBE(Bytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
  }
}

inline std::uint32_t Crc32(const unsigned char* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) {
      c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    }
  }
  return c ^ 0xFFFFFFFFU;
}

struct PngChunk {
  std::string type;
  Bytes data;
};

// A PNG file of these chunks, each with its right CRC.
inline Bytes AssemblePng(const std::vector<PngChunk>& chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PngChunk& c : chunks) {
    PutBE(out, c.data.size(), 4);
    const std::size_t typeAt = out.size();
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    PutBE(out, Crc32(out.data() + typeAt, 4 + c.data.size()), 4);
  }
  return out;
}

// A zlib stream of stored (uncompressed) deflate blocks.
inline Bytes ZlibStored(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    out.push_back(at + n == raw.size() ? 1 : 0);
    Put(out, n, 2);
    Put(out, ~n & 0xFFFF, 2);
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBE(out, b << 16 | a, 4);
  return out;
}

inline Bytes Ihdr(std::uint32_t w, std::uint32_t h, int depth, int colorType, int interlace = 0) {
  Bytes d;
  PutBE(d, w, 4);
  PutBE(d, h, 4);
  d.push_back(static_cast<unsigned char>(depth));
  d.push_back(static_cast<unsigned char>(colorType));
  d.push_back(0);
  d.push_back(0);
  d.push_back(static_cast<unsigned char>(interlace));
  return d;
}

inline int PngChannels(int colorType) {
  switch (colorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// An image to write: samples row by row, channels per pixel, each sample
// below 2^depth.
struct PngImage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int depth = 8;
  int colorType = 6;
  bool interlaced = false;
  std::vector<std::uint16_t> samples;
  Bytes palette;  // PLTE's data, for color type 3
  Bytes trns;     // tRNS's data, if any
};

// Filtered scanlines (filter 0) of the pixels at x0 + i*dx, y0 + j*dy.
inline void PackPass(const PngImage& im, std::uint32_t x0, std::uint32_t y0, std::uint32_t dx,
                     std::uint32_t dy, Bytes& raw) {
  const int ch = PngChannels(im.colorType);
  for (std::uint32_t y = y0; y < im.height; y += dy) {
    if (x0 >= im.width) {
      return;
    }
    raw.push_back(0);
    unsigned acc = 0;
    int bits = 0;
    for (std::uint32_t x = x0; x < im.width; x += dx) {
      for (int c = 0; c < ch; ++c) {
        const std::uint16_t s = im.samples[(static_cast<std::size_t>(y) * im.width + x) * ch + c];
        if (im.depth == 16) {
          PutBE(raw, s, 2);
        } else if (im.depth == 8) {
          raw.push_back(static_cast<unsigned char>(s));
        } else {
          acc = acc << im.depth | s;
          bits += im.depth;
          if (bits == 8) {
            raw.push_back(static_cast<unsigned char>(acc));
            acc = 0;
            bits = 0;
          }
        }
      }
    }
    if (bits > 0) {
      raw.push_back(static_cast<unsigned char>(acc << (8 - bits)));
    }
  }
}

inline std::vector<PngChunk> PngChunks(const PngImage& im) {
  Bytes raw;
  if (!im.interlaced) {
    PackPass(im, 0, 0, 1, 1, raw);
  } else {
    constexpr std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : kPasses) {
      PackPass(im, p[0], p[1], p[2], p[3], raw);
    }
  }
  std::vector<PngChunk> chunks = {
      {"IHDR", Ihdr(im.width, im.height, im.depth, im.colorType, im.interlaced ? 1 : 0)}};
  if (!im.palette.empty()) {
    chunks.push_back({"PLTE", im.palette});
  }
  if (!im.trns.empty()) {
    chunks.push_back({"tRNS", im.trns});
  }
  chunks.push_back({"IDAT", ZlibStored(raw)});
  chunks.push_back({"IEND", {}});
  return chunks;
}

inline Bytes Png(const PngImage& im) { return AssemblePng(PngChunks(im)); }

// A PNG of only a header claiming w x h and `idat` bytes of image data.
inline Bytes PngClaiming(std::uint32_t w, std::uint32_t h, std::size_t idat = 16,
                         int colorType = 6) {
  return AssemblePng(
      {{"IHDR", Ihdr(w, h, 8, colorType)}, {"IDAT", Bytes(idat, 0x11)}, {"IEND", {}}});
}

// A JPEG's markers around a frame header with these fields and `data` bytes
// of (meaningless) entropy-coded data: enough for the check, not a decoder.
struct JpegShape {
  std::uint32_t width = 8;
  std::uint32_t height = 8;
  int components = 3;
  unsigned sof = 0xC0;
  std::size_t data = 64;
  bool adobe = false;
  std::uint8_t sampling = 0x11;
};

inline Bytes JpegSkeleton(const JpegShape& s) {
  Bytes out = {0xFF, 0xD8};
  if (s.adobe) {
    out.insert(out.end(), {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
  }
  out.insert(out.end(), {0xFF, static_cast<unsigned char>(s.sof)});
  PutBE(out, 8 + 3 * static_cast<std::uint64_t>(s.components), 2);
  out.push_back(8);
  PutBE(out, s.height, 2);
  PutBE(out, s.width, 2);
  out.push_back(static_cast<unsigned char>(s.components));
  for (int i = 0; i < s.components; ++i) {
    out.insert(out.end(), {static_cast<unsigned char>(i + 1), s.sampling, 0});
  }
  out.insert(out.end(), {0xFF, 0xDA});
  PutBE(out, 6 + 2 * static_cast<std::uint64_t>(s.components), 2);
  out.push_back(static_cast<unsigned char>(s.components));
  for (int i = 0; i < s.components; ++i) {
    out.insert(out.end(), {static_cast<unsigned char>(i + 1), 0});
  }
  out.insert(out.end(), {0, 63, 0});
  for (std::size_t i = 0; i < s.data; ++i) {
    out.push_back(static_cast<unsigned char>(0x21 + i % 200));
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// `png` converted by ImageMagick with `options` (e.g. "-colorspace CMYK",
// "-interlace Plane") into a JPEG; empty when convert failed.
inline Bytes ConvertToJpeg(const Bytes& png, const std::string& options) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("sapling-jpeg-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path in = dir / "in.png";
  const fs::path out = dir / "out.jpg";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const std::string command = "convert '" + in.string() + "' " + options + " -quality 95 '" +
                              out.string() + "' 2>/dev/null";
  Bytes bytes;
  if (std::system(command.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return bytes;
}

// A w x h RGB PNG of one color, for convert.
inline Bytes SolidPng(std::uint32_t w, std::uint32_t h, std::array<std::uint16_t, 3> rgb) {
  PngImage im;
  im.width = w;
  im.height = h;
  im.colorType = 2;
  for (std::uint32_t i = 0; i < w * h; ++i) {
    im.samples.insert(im.samples.end(), rgb.begin(), rgb.end());
  }
  return Png(im);
}

}  // namespace testing_support
