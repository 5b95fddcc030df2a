#pragma once

// The JPEG loader's own check, before the decoder sees a byte. Private to the
// library: only the image units and the tests include it.

#include <cstdint>
#include <span>
#include <string>

#include "image/bmp_check.hpp"
#include "sapling/core/error.hpp"

namespace sapling::image::detail {

// The most scans a file may have. The decoder walks every block of a scan's
// components however little data the scan holds; the usual progressive
// scripts take 6 (gray) to 18 (four components) scans.
inline constexpr unsigned kMaxJpegScans = 100;

// What the frame header and the markers say, for the loader.
struct JpegFacts {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  int components = 0;  // 1 gray, 3 color, 4 CMYK (or YCCK)
  bool adobe = false;  // an Adobe APP14 marker: CMYK stored inverted
};

// Says whether the decoder may be handed `bytes`, the whole of the JPEG file
// `name`, and fills `facts`. The decoder sizes its surface and buffers from
// the frame header (SOF) before it decodes a block, so this refuses a file
// without a frame header, a zero size or one left to a later marker (DNL),
// an image larger than the texture limit or the decoded budget, a file cut
// short anywhere before its end-of-image marker, a file of more than
// kMaxJpegScans scans, a sequential one whose image data is too small for its
// blocks (each costs at least a bit), and a progressive (Huffman) one with a
// first DC scan too small for its blocks or a component no such scan covers
// (the decoder would draw what is missing as flat gray, without a word).
// Arithmetic-coded files can code a block in less than a bit: only their size
// bounds them. Returns why it is refused.
[[nodiscard]] core::Error CheckJpeg(std::span<const unsigned char> bytes, const std::string& name,
                                    TextureLimit limit, JpegFacts& facts);

}  // namespace sapling::image::detail
