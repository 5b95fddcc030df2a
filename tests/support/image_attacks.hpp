#pragma once

// Image files that cost a decoder far more than their bytes suggest, made by
// the tests themselves: a PNG whose zlib stream runs on past its rows, and
// progressive JPEGs with scans added or a frame header that lies. Needs zlib.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/image_fixtures.hpp"

namespace testing_support {

// A w x h 8-bit RGB PNG of black rows whose one zlib stream inflates to
// `extra` bytes of zeros past them, and ends soundly. The run-on is one
// flushed block of `unit` zeros repeated, so a stream of gigabytes costs only
// what it compresses to.
inline Bytes RunOnPng(std::uint32_t w, std::uint32_t h, std::uint64_t extra,
                      std::uint32_t unit = 1 << 20) {
  const Bytes rows(static_cast<std::size_t>(w * 3 + 1) * h, 0);
  // Each part is flushed to a byte boundary and refers to nothing before it.
  const auto part = [](const Bytes& raw, int windowBits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, raw.size()) + 64);
    z.next_in = const_cast<unsigned char*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FULL_FLUSH);
    // Erased rather than resized: the compiler cannot see that a resize
    // here only shrinks, and warns about the growing path.
    out.erase(out.end() - static_cast<std::ptrdiff_t>(z.avail_out), out.end());
    deflateEnd(&z);
    return out;
  };
  Bytes stream = part(rows, 15);  // with the zlib header
  const Bytes zeros(unit, 0);
  const Bytes block = part(zeros, -15);
  uLong adler = adler32(adler32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size()));
  const uLong unitAdler = adler32(adler32(0, nullptr, 0), zeros.data(), unit);
  for (std::uint64_t done = 0; done < extra; done += unit) {
    stream.insert(stream.end(), block.begin(), block.end());
    adler = adler32_combine(adler, unitAdler, unit);
  }
  // An empty final stored block, then the checksum.
  stream.insert(stream.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF});
  PutBE(stream, adler, 4);
  return AssemblePng({{"IHDR", Ihdr(w, h, 8, 2)}, {"IDAT", stream}, {"IEND", {}}});
}

// A w x h 8-bit RGB PNG of black rows followed by `extra` zero bytes in the
// same zlib stream, compressed as zlib does.
inline Bytes PngWithTrailingData(std::uint32_t w, std::uint32_t h, std::size_t extra) {
  const Bytes raw(static_cast<std::size_t>(w * 3 + 1) * h + extra, 0);
  uLongf size = compressBound(raw.size());
  Bytes packed(size);
  compress2(packed.data(), &size, raw.data(), raw.size(), 9);
  packed.resize(size);
  return AssemblePng({{"IHDR", Ihdr(w, h, 8, 2)}, {"IDAT", packed}, {"IEND", {}}});
}

// Where the markers of a JPEG are: each segment's start (its 0xFF) and kind.
struct JpegMarker {
  std::size_t at;
  unsigned marker;
};

inline std::vector<JpegMarker> JpegMarkers(const Bytes& jpeg) {
  std::vector<JpegMarker> markers;
  std::size_t at = 2;
  while (at + 1 < jpeg.size()) {
    const unsigned m = jpeg[at + 1];
    markers.push_back({at, m});
    if (m == 0xD9) {
      break;
    }
    at += 2 + (static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    if (m == 0xDA) {  // entropy-coded data up to the next real marker
      while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 &&
                                       (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7))) {
        ++at;
      }
    }
  }
  return markers;
}

// `jpeg` (progressive) with `count` more scans before its end-of-image
// marker: DC refinements of every component that hold no data at all.
// Empty when `jpeg` is no whole progressive file.
inline Bytes WithEmptyScans(const Bytes& jpeg, int count) {
  const std::vector<JpegMarker> markers = JpegMarkers(jpeg);
  std::vector<unsigned char> ids;
  for (const JpegMarker& m : markers) {
    if (m.marker == 0xC2) {
      const std::size_t n = jpeg[m.at + 9];
      for (std::size_t i = 0; i < n; ++i) {
        ids.push_back(jpeg[m.at + 10 + 3 * i]);
      }
    }
  }
  if (ids.empty() || markers.back().marker != 0xD9) {
    return {};  // not a whole progressive JPEG
  }
  Bytes scan = {0xFF, 0xDA};
  PutBE(scan, 6 + 2 * ids.size(), 2);
  scan.push_back(static_cast<unsigned char>(ids.size()));
  for (const unsigned char id : ids) {
    scan.insert(scan.end(), {id, 0});
  }
  scan.insert(scan.end(), {0, 0, 0x10});  // Ss 0, Se 0, Ah 1, Al 0
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(markers.back().at));
  for (int i = 0; i < count; ++i) {
    out.insert(out.end(), scan.begin(), scan.end());
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// `jpeg` with its frame header claiming w x h: the data stays what it was.
inline Bytes ClaimingSize(Bytes jpeg, std::uint32_t w, std::uint32_t h) {
  for (const JpegMarker& m : JpegMarkers(jpeg)) {
    if (m.marker >= 0xC0 && m.marker <= 0xC2) {
      jpeg[m.at + 5] = static_cast<unsigned char>(h >> 8);
      jpeg[m.at + 6] = static_cast<unsigned char>(h);
      jpeg[m.at + 7] = static_cast<unsigned char>(w >> 8);
      jpeg[m.at + 8] = static_cast<unsigned char>(w);
    }
  }
  return jpeg;
}

}  // namespace testing_support
