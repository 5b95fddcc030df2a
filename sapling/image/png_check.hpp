#pragma once

// The PNG loader's own check, before the decoder sees a byte. Private to the
// library: only the image units and the tests include it.

#include <span>
#include <string>

#include "image/bmp_check.hpp"
#include "sapling/core/error.hpp"

namespace sapling::image::detail {

// Says whether the decoder may be handed `bytes`, the whole of the PNG file
// `name`. The decoder sizes its surface from the header (IHDR) before it
// inflates a byte, so this refuses a broken or zero-sized header, an image
// larger than the texture limit or the decoded budget, a file cut short
// anywhere before its IEND chunk, a chunk whose CRC is wrong, and image data
// too small to inflate to the pixels its header promises (no deflate stream
// expands more than 1032 times). Then it inflates the image data through a
// small buffer, keeping nothing, and refuses a broken stream, one that ends
// before the last row, a row with an unknown filter (faults the decoder finds
// too), and a stream that inflates to more than 64 KiB past the last row: the
// decoder inflates a stream to its end, and a run-on one of a few megabytes
// would hold it for minutes. Returns why it is refused.
[[nodiscard]] core::Error CheckPng(std::span<const unsigned char> bytes, const std::string& name,
                                   TextureLimit limit);

}  // namespace sapling::image::detail
