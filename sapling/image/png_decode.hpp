#pragma once

// PNG decoding through libpng, into memory its caller makes: the only unit
// that calls libpng, with error handlers of its own so that libpng's
// complaint comes back as a value and nothing is printed. Private to the
// library; built only with SAPLING_WITH_IMAGES.

#include <cstddef>
#include <cstdint>
#include <span>

#include "sapling/core/error.hpp"

namespace sapling::image::detail {

// Where the decoded rows go.
struct PixelRows {
  unsigned char* first = nullptr;  // null: no room was made
  std::ptrdiff_t pitch = 0;        // bytes from one row to the next
};

// Makes room for width x height pixels of 4 bytes (R, G, B, A), once the
// header has been read; on failure returns no room and says why in `why`.
// What it made stays the caller's, whatever the decoder returns.
using MakeRows = PixelRows (*)(void* context, std::uint32_t width, std::uint32_t height,
                               const char*& why);

// Decodes `bytes`, every kind of PNG, to 8-bit RGBA rows in what `make`
// makes. Stops after the last row: the chunks after the image data are of no
// use to a texture. Returns libpng's complaint ("libpng: ...").
[[nodiscard]] core::Error DecodePngRows(std::span<const unsigned char> bytes, MakeRows make,
                                        void* context);

}  // namespace sapling::image::detail
