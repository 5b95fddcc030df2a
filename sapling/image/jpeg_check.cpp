#include "image/jpeg_check.hpp"

#include <algorithm>
#include <cstdio>

#include "core/read_file.hpp"
#include "image/image_check.hpp"

namespace sapling::image::detail {

namespace {

constexpr unsigned kSos = 0xDA;
constexpr unsigned kEoi = 0xD9;
constexpr unsigned kApp14 = 0xEE;
constexpr unsigned kProgressiveHuffman = 0xC2;

std::uint32_t U16(std::span<const unsigned char> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 8 | static_cast<std::uint32_t>(b[at + 1]);
}

bool IsFrameHeader(unsigned m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers that stand alone, without a length: TEM, the restarts, SOI.
bool StandsAlone(unsigned m) { return m == 0x01 || (m >= 0xD0 && m <= 0xD8); }

bool IsAdobe(std::span<const unsigned char> segment) {
  return segment.size() >= 5 && std::equal(segment.begin(), segment.begin() + 5, "Adobe");
}

std::string MarkerName(unsigned m) {
  char text[8];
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

// One walk over the file's markers, segment by segment, as the decoder reads
// them, and what the walk has seen so far.
class JpegWalk {
 public:
  JpegWalk(std::span<const unsigned char> file, const std::string& fileName,
           TextureLimit textureLimit, JpegFacts& found)
      : bytes(file),
        name(fileName),
        quoted(core::detail::Quoted(fileName)),
        limit(textureLimit),
        facts(found) {}

  core::Error Run();

 private:
  core::Error invalid(const std::string& why) const {
    return core::Error(quoted + " is not a valid JPEG: " + why);
  }
  core::Error truncated(const std::string& why) const {
    return core::Error(quoted + " is truncated: " + why);
  }
  core::Error nextMarker(unsigned& marker);
  core::Error segment(unsigned marker);
  core::Error frameHeader(unsigned marker, std::span<const unsigned char> segment,
                          std::size_t start);
  void countBlocks(std::span<const unsigned char> segment);
  core::Error scan(std::span<const unsigned char> segment, std::size_t start);
  DcScan firstDcScan(std::span<const unsigned char> segment, std::size_t start);
  core::Error skipEntropyData();
  core::Error finish() const;

  std::span<const unsigned char> bytes;
  const std::string& name;
  const std::string quoted;
  TextureLimit limit;
  JpegFacts& facts;
  bool frame = false;
  bool sequentialHuffman = false;  // baseline or extended: every block costs a bit
  bool progressiveHuffman = false;
  Component components[4];
  std::uint64_t imageData = 0;
  unsigned scans = 0;
  std::size_t at = 2;
};

core::Error JpegWalk::Run() {
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return invalid("it does not start with a start-of-image marker");
  }
  for (;;) {
    unsigned marker = 0;
    if (core::Error refused = nextMarker(marker)) {
      return refused;
    }
    if (marker == kEoi) {
      break;
    }
    if (marker == 0x00 || StandsAlone(marker)) {
      continue;
    }
    if (core::Error refused = segment(marker)) {
      return refused;
    }
  }
  return finish();
}

// Bytes between segments are skipped, as the decoder does.
core::Error JpegWalk::nextMarker(unsigned& marker) {
  while (at < bytes.size() && bytes[at] != 0xFF) {
    ++at;
  }
  while (at < bytes.size() && bytes[at] == 0xFF) {
    ++at;
  }
  if (at >= bytes.size()) {
    return truncated("it ends before its end-of-image marker");
  }
  marker = bytes[at++];
  return core::NoError();
}

// The segment after `marker`: its length, then what it says.
core::Error JpegWalk::segment(unsigned marker) {
  const std::size_t start = at - 2;
  if (bytes.size() - at < 2 || U16(bytes, at) < 2 || bytes.size() - at < U16(bytes, at)) {
    if (bytes.size() - at >= 2 && U16(bytes, at) < 2) {
      return invalid("its " + MarkerName(marker) + " segment at byte " + std::to_string(start) +
                     " has length " + std::to_string(U16(bytes, at)));
    }
    return truncated("it ends inside its " + MarkerName(marker) + " segment at byte " +
                     std::to_string(start));
  }
  const std::size_t length = U16(bytes, at);
  const std::span<const unsigned char> body = bytes.subspan(at + 2, length - 2);
  at += length;
  if (IsFrameHeader(marker)) {
    return frameHeader(marker, body, start);
  }
  if (marker == kApp14 && IsAdobe(body)) {
    facts.adobe = true;
  } else if (marker == kSos) {
    return scan(body, start);
  }
  return core::NoError();
}

core::Error JpegWalk::frameHeader(unsigned marker, std::span<const unsigned char> segment,
                                  std::size_t start) {
  if (frame) {
    return invalid("it has a second frame header at byte " + std::to_string(start));
  }
  if (segment.size() < 6) {
    return invalid("its frame header is " + std::to_string(segment.size()) + " bytes long");
  }
  frame = true;
  facts.height = U16(segment, 1);
  facts.width = U16(segment, 3);
  facts.components = segment[5];
  if (facts.height == 0 && facts.width != 0) {
    return core::Error(quoted +
                       " leaves its height to a later marker (DNL), which is not supported");
  }
  if (core::Error refused = CheckImageSize(name, facts.width, facts.height, limit)) {
    return refused;
  }
  if (facts.components != 1 && facts.components != 3 && facts.components != 4) {
    return core::Error(quoted + " has " + std::to_string(facts.components) +
                       " color components; only 1 (gray), 3 (color) and 4 (CMYK) load");
  }
  if (segment.size() < 6 + 3 * static_cast<std::size_t>(facts.components)) {
    return invalid("its frame header is " + std::to_string(segment.size()) +
                   " bytes long, too short for its components");
  }
  countBlocks(segment);
  sequentialHuffman = marker == 0xC0 || marker == 0xC1;
  progressiveHuffman = marker == kProgressiveHuffman;
  return core::NoError();
}

// Each component's sampling factors, and the 8x8 blocks of its own samples
// they give.
void JpegWalk::countBlocks(std::span<const unsigned char> segment) {
  for (int i = 0; i < facts.components; ++i) {
    const unsigned sampling = segment[7 + 3 * static_cast<std::size_t>(i)];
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
    const std::uint64_t w = (facts.width * components[i].h + hMax - 1) / hMax;
    const std::uint64_t h = (facts.height * components[i].v + vMax - 1) / vMax;
    components[i].blocks = ((w + 7) / 8) * ((h + 7) / 8);
  }
}

core::Error JpegWalk::scan(std::span<const unsigned char> segment, std::size_t start) {
  if (!frame) {
    return invalid("its image data at byte " + std::to_string(start) +
                   " comes before its frame header");
  }
  // The decoder walks every block of a scan's components whatever its
  // data holds, so scans with nothing in them cost it time for free.
  if (++scans > kMaxJpegScans) {
    return invalid("it has more than " + std::to_string(kMaxJpegScans) +
                   " scans (the scan at byte " + std::to_string(start) + ")");
  }
  DcScan dc = firstDcScan(segment, start);
  const std::size_t dataStart = at;
  if (core::Error refused = skipEntropyData()) {
    return refused;
  }
  imageData += at - dataStart;
  dc.bytes = at - dataStart;
  if (dc.blocks > dc.bytes * 8) {
    return truncated("its " + std::to_string(facts.width) + "x" + std::to_string(facts.height) +
                     " pixels need at least " + std::to_string((dc.blocks + 7) / 8) +
                     " bytes in the DC scan at byte " + std::to_string(dc.at) + ", it holds " +
                     std::to_string(dc.bytes));
  }
  return core::NoError();
}

// The blocks a progressive file's first DC scan of a component must code;
// none for any other scan. The header is Ns, then two bytes a component,
// then Ss, Se and Ah/Al.
DcScan JpegWalk::firstDcScan(std::span<const unsigned char> segment, std::size_t start) {
  DcScan dc;
  const std::size_t count = segment.empty() ? 0 : segment[0];
  if (!progressiveHuffman || segment.size() < 1 + 2 * count + 3 || segment[1 + 2 * count] != 0 ||
      (segment[3 + 2 * count] >> 4) != 0) {
    return dc;
  }
  dc.at = start;
  for (std::size_t k = 0; k < count; ++k) {
    for (int i = 0; i < facts.components; ++i) {
      if (components[i].id == segment[1 + 2 * k] && !components[i].dcScanned) {
        components[i].dcScanned = true;
        dc.blocks += components[i].blocks;
      }
    }
  }
  return dc;
}

// Entropy-coded data runs to the next marker other than a stuffed zero or a
// restart.
core::Error JpegWalk::skipEntropyData() {
  for (;;) {
    while (at < bytes.size() && bytes[at] != 0xFF) {
      ++at;
    }
    if (bytes.size() - at < 2) {
      return truncated("it ends before its end-of-image marker");
    }
    const unsigned next = bytes[at + 1];
    if (next != 0x00 && (next < 0xD0 || next > 0xD7)) {
      return core::NoError();
    }
    at += 2;
  }
}

core::Error JpegWalk::finish() const {
  if (!frame) {
    return invalid("it has no frame header");
  }
  std::uint64_t missing = 0;  // blocks of components no DC scan covered
  std::uint64_t blocks = 0;
  for (int i = 0; i < facts.components; ++i) {
    missing += components[i].dcScanned ? 0 : components[i].blocks;
    blocks += components[i].blocks;
  }
  // A component no DC scan covered would decode as flat gray.
  if (progressiveHuffman && missing > 0) {
    return truncated("no scan holds the DC coefficients of " + std::to_string(missing) +
                     " of its blocks");
  }
  if (sequentialHuffman && blocks > imageData * 8) {
    return truncated("its " + std::to_string(facts.width) + "x" + std::to_string(facts.height) +
                     " pixels need at least " + std::to_string((blocks + 7) / 8) +
                     " bytes of image data, it holds " + std::to_string(imageData));
  }
  return core::NoError();
}

}  // namespace

core::Error CheckJpeg(std::span<const unsigned char> bytes, const std::string& name,
                      TextureLimit limit, JpegFacts& facts) {
  facts = {};
  return JpegWalk(bytes, name, limit, facts).Run();
}

}  // namespace sapling::image::detail
