/*
 * Walks a JPEG's segments without decoding them and refuses a file that is malformed, too large or
 * too short for its pixels. The frame header gives the size and the number of 8x8 blocks, and the
 * scans after it give the bytes of coded data; a block must have at least one bit. Progressive
 * Huffman files are held to this at their first DC scans, sequential ones on the total at the end.
 * The facts are filled along the way, so a refused file can leave them partly set.
 */
#include "sdl/jpeg_check.hpp"

#include <algorithm>
#include <cstdio>

#include "sdl/image_check.hpp"

namespace sapling::sdl::detail {

namespace {

constexpr unsigned kSos = 0xDA;
constexpr unsigned kEoi = 0xD9;
constexpr unsigned kApp14 = 0xEE;
constexpr unsigned kProgressiveHuffman = 0xC2;

std::uint32_t U16(std::span<const unsigned char> b, std::size_t at) {
  // JPEG stores numbers high byte first: 0x01 0x2C is 300. The caller makes sure that both bytes
  // exist.
  return static_cast<std::uint32_t>(b[at]) << 8 | static_cast<std::uint32_t>(b[at + 1]);
}

bool IsFrameHeader(unsigned m) {
  // The three codes left out lie in the same range but don't start a frame; 0xC4, for one, holds
  // Huffman tables.
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers that stand alone, without a length: TEM, the restarts, SOI.
bool StandsAlone(unsigned m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }

std::string MarkerName(unsigned m) {
  char text[8];
  // The code comes from one byte, so the text is six characters and a terminator, which fits.
  std::snprintf(text, sizeof text, "0xFF%02X", m);
  return text;
}

struct Component {
  unsigned id = 0;
  std::uint64_t h = 1;
  std::uint64_t v = 1;
  std::uint64_t blocks = 0;  // 8x8 blocks of its own samples
  bool dcScanned = false;    // a first scan of its DC coefficients was seen
};

// A progressive scan's first pass over the DC coefficients codes each block
// of its components in at least a bit: it bounds the file the way the
// sequential sum does, where EOB runs let the other scans code nothing.
struct DcScan {
  std::uint64_t blocks = 0;
  std::uint64_t bytes = 0;
  std::size_t at = 0;
};

}  // namespace

std::string CheckJpeg(std::span<const unsigned char> bytes, const std::string& name,
                      TextureLimit limit, JpegFacts& facts) {
  facts = {};
  const std::string quoted = QuotedName(name);
  const std::string invalid = quoted + " is not a valid JPEG: ";
  const std::string truncated = quoted + " is truncated: ";
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return invalid + "it does not start with a start-of-image marker";
  }
  bool frame = false;
  bool sequentialHuffman = false;  // baseline or extended: every block costs a bit
  bool progressiveHuffman = false;
  Component components[4];
  std::uint64_t imageData = 0;
  unsigned scans = 0;
  std::size_t at = 2;
  for (;;) {
    // Bytes between segments are skipped, as the decoder does.
    while (at < bytes.size() && bytes[at] != 0xFF) {
      ++at;
    }
    // Several 0xFF bytes may pad a marker. The loop stops at the first other byte, which is the
    // marker's code.
    while (at < bytes.size() && bytes[at] == 0xFF) {
      ++at;
    }
    if (at >= bytes.size()) {
      return truncated + "it ends before its end-of-image marker";
    }
    const unsigned marker = bytes[at++];
    if (marker == kEoi) {
      break;
    }
    if (marker == 0x00 || StandsAlone(marker)) {
      continue;
    }
    // The position is already past the code, so two back is the 0xFF that the messages point at.
    const std::size_t start = at - 2;
    // The order matters: two bytes must be left before the length can be read. The length counts
    // its own two bytes, so anything below 2 is invalid, and a length of 17 leaves 15 bytes of
    // content.
    if (bytes.size() - at < 2 || U16(bytes, at) < 2 || bytes.size() - at < U16(bytes, at)) {
      if (bytes.size() - at >= 2 && U16(bytes, at) < 2) {
        return invalid + "its " + MarkerName(marker) + " segment at byte " + std::to_string(start) +
               " has length " + std::to_string(U16(bytes, at));
      }
      return truncated + "it ends inside its " + MarkerName(marker) + " segment at byte " +
             std::to_string(start);
    }
    const std::size_t length = U16(bytes, at);
    const std::span<const unsigned char> segment = bytes.subspan(at + 2, length - 2);
    at += length;

    if (IsFrameHeader(marker)) {
      if (frame) {
        return invalid + "it has a second frame header at byte " + std::to_string(start);
      }
      // One byte of precision, two each of height and width, and the component count make 6.
      if (segment.size() < 6) {
        return invalid + "its frame header is " + std::to_string(segment.size()) + " bytes long";
      }
      frame = true;
      facts.height = U16(segment, 1);
      facts.width = U16(segment, 3);
      facts.components = segment[5];
      // Caught ahead of the size check, which would report a plain zero size. With the width zero
      // too, it is left to that check.
      if (facts.height == 0 && facts.width != 0) {
        return quoted + " leaves its height to a later marker (DNL), which is not supported";
      }
      if (std::string why = CheckImageSize(name, facts.width, facts.height, limit); !why.empty()) {
        return why;
      }
      if (facts.components != 1 && facts.components != 3 && facts.components != 4) {
        return quoted + " has " + std::to_string(facts.components) +
               " colour components; only 1 (grey), 3 (colour) and 4 (CMYK) load";
      }
      // A component takes three bytes (id, sampling, table), so three of them need 6 + 9 = 15.
      if (segment.size() < 6 + 3 * static_cast<std::size_t>(facts.components)) {
        return invalid + "its frame header is " + std::to_string(segment.size()) +
               " bytes long, too short for its components";
      }
      for (int i = 0; i < facts.components; ++i) {
        const unsigned sampling = segment[7 + 3 * static_cast<std::size_t>(i)];
        // The sampling byte holds h in its high half and v in its low half: 0x21 is h = 2, v = 1.
        // Clamping to at least 1 keeps the divisions below from dividing by zero.
        components[i] = {segment[6 + 3 * static_cast<std::size_t>(i)],
                         std::clamp<std::uint64_t>(sampling >> 4, 1, 4),
                         std::clamp<std::uint64_t>(sampling & 0xF, 1, 4)};
      }
      std::uint64_t hMax = 1;
      std::uint64_t vMax = 1;
      for (int i = 0; i < facts.components; ++i) {
        hMax = std::max(hMax, components[i].h);
        vMax = std::max(vMax, components[i].v);
      }
      for (int i = 0; i < facts.components; ++i) {
        // A component's samples shrink by its share of the largest factor, and both steps round
        // up. At 100x50 with factors 2x2, 1x1 and 1x1, the first has 13 * 7 = 91 blocks and the
        // others, at 50x25, have 7 * 4 = 28 each.
        const std::uint64_t w = (facts.width * components[i].h + hMax - 1) / hMax;
        const std::uint64_t h = (facts.height * components[i].v + vMax - 1) / vMax;
        components[i].blocks = ((w + 7) / 8) * ((h + 7) / 8);
      }
      // Other frame types set neither flag and skip the tests of data against blocks.
      sequentialHuffman = marker == 0xC0 || marker == 0xC1;
      progressiveHuffman = marker == kProgressiveHuffman;
    } else if (marker == kApp14 && segment.size() >= 5 &&
               std::equal(segment.begin(), segment.begin() + 5, "Adobe")) {
      facts.adobe = true;
    } else if (marker == kSos) {
      if (!frame) {
        return invalid + "its image data at byte " + std::to_string(start) +
               " comes before its frame header";
      }
      // The decoder walks every block of a scan's components whatever its
      // data holds, so scans with nothing in them cost it time for free.
      if (++scans > kMaxJpegScans) {
        // The count goes up before the comparison, so exactly kMaxJpegScans scans still pass.
        return invalid + "it has more than " + std::to_string(kMaxJpegScans) +
               " scans (the scan at byte " + std::to_string(start) + ")";
      }
      // Ns, then two bytes a component, then Ss, Se and Ah/Al.
      DcScan dc;
      const std::size_t count = segment.empty() ? 0 : segment[0];
      // A scan that starts at coefficient 0 (Ss) with a high half of zero in Ah/Al is a first DC
      // pass. With three components those are bytes 7 and 9 of a 10-byte segment.
      if (progressiveHuffman && segment.size() >= 1 + 2 * count + 3 &&
          segment[1 + 2 * count] == 0 && (segment[3 + 2 * count] >> 4) == 0) {
        dc.at = start;
        for (std::size_t k = 0; k < count; ++k) {
          for (int i = 0; i < facts.components; ++i) {
            // A component is charged to the first DC scan that names it; a later one adds no
            // blocks for it.
            if (components[i].id == segment[1 + 2 * k] && !components[i].dcScanned) {
              components[i].dcScanned = true;
              dc.blocks += components[i].blocks;
            }
          }
        }
      }
      // Entropy-coded data runs to the next marker other than a stuffed zero
      // or a restart.
      const std::size_t dataStart = at;
      for (;;) {
        while (at < bytes.size() && bytes[at] != 0xFF) {
          ++at;
        }
        // Covers both running out of data and a lone 0xFF as the last byte, so the next byte can
        // be read below.
        if (bytes.size() - at < 2) {
          return truncated + "it ends before its end-of-image marker";
        }
        const unsigned next = bytes[at + 1];
        // Stuffed zeros and restarts are stepped over but stay in the byte count, which errs in
        // the file's favor.
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          at += 2;
          continue;
        }
        // The position stays on the 0xFF, where the outer loop picks up the next marker.
        break;
      }
      imageData += at - dataStart;
      dc.bytes = at - dataStart;
      // Eight blocks fit a byte at best: a grey 640x480 image has 80 * 60 = 4800 blocks and needs
      // 600 bytes. Scans that aren't a first DC pass have zero blocks here and pass.
      if (dc.blocks > dc.bytes * 8) {
        return truncated + "its " + std::to_string(facts.width) + "x" +
               std::to_string(facts.height) + " pixels need at least " +
               std::to_string((dc.blocks + 7) / 8) + " bytes in the DC scan at byte " +
               std::to_string(dc.at) + ", it holds " + std::to_string(dc.bytes);
      }
    }
  }
  if (!frame) {
    return invalid + "it has no frame header";
  }

  if (progressiveHuffman) {
    // A component no DC scan covered would decode as flat grey.
    std::uint64_t missing = 0;
    for (int i = 0; i < facts.components; ++i) {
      // With no scan at all, the blocks of every component count as missing.
      missing += components[i].dcScanned ? 0 : components[i].blocks;
    }
    if (missing > 0) {
      return truncated + "no scan holds the DC coefficients of " + std::to_string(missing) +
             " of its blocks";
    }
  }
  if (sequentialHuffman) {
    std::uint64_t blocks = 0;
    for (int i = 0; i < facts.components; ++i) {
      blocks += components[i].blocks;
    }
    // Compared over the whole file because the components may be spread over several scans. The
    // 147 blocks of the 100x50 example need 19 bytes.
    if (blocks > imageData * 8) {
      return truncated + "its " + std::to_string(facts.width) + "x" + std::to_string(facts.height) +
             " pixels need at least " + std::to_string((blocks + 7) / 8) +
             " bytes of image data, it holds " + std::to_string(imageData);
    }
  }
  return {};
}

}  // namespace sapling::sdl::detail
