// The PNG and JPEG loaders' own checks, as pure functions over bytes. No
// window: SDL_image is only asked to decode the same bytes from memory, to
// hold the checks to what the decoder really reads.

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdl/image_check.hpp"
#include "sdl/image_load.hpp"
#include "sdl/jpeg_check.hpp"
#include "sdl/png_check.hpp"
#include "support/image_attacks.hpp"
#include "support/image_fixtures.hpp"

namespace {

namespace detail = sapling::sdl::detail;
using testing_support::AssemblePng;
using testing_support::Bytes;
using testing_support::ConvertToJpeg;
using testing_support::Ihdr;
using testing_support::JpegShape;
using testing_support::JpegSkeleton;
using testing_support::Png;
using testing_support::PngChunk;
using testing_support::PngChunks;
using testing_support::PngClaiming;
using testing_support::PngImage;
using testing_support::SolidPng;

// The side limit and the pixel budget are separate checks. 16384x16384 just meets this limit yet
// has 16 times the pixels the budget allows, so the cases below can reach each check on its own.
constexpr detail::TextureLimit kLimit{16384, 16384};
// The tail shared by the budget refusals: 16777216 pixels, the area of 4096x4096, take 64 MiB at
// four bytes each.
const std::string kOverBudget = " pixels (64 MiB) an image may decode to";
// Used as a prefix, since zlib's own reason may follow in brackets. Getting this far also shows
// that the checks on the header and on the amount of data have passed.
const std::string kNoStream = "'f.png' is damaged: its image data does not inflate";

// compressBound gives the room for the worst case. compress2 then writes the real length back into
// `size`, and the buffer is cut to it.
Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), raw.size(), 9), Z_OK);
  packed.resize(size);
  return packed;
}

// A w x h image of colour type `ct` whose samples are a pattern below 2^depth.
PngImage Pattern(std::uint32_t w, std::uint32_t h, int depth, int ct, bool interlaced = false) {
  PngImage im;
  im.width = w;
  im.height = h;
  im.depth = depth;
  im.colourType = ct;
  im.interlaced = interlaced;
  const int ch = testing_support::PngChannels(ct);
  // The highest sample value: 1 for depth 1, 15 for depth 4, 255 for depth 8.
  const unsigned top = depth == 16 ? 65535U : (1U << depth) - 1;
  for (std::uint32_t i = 0; i < w * h * static_cast<std::uint32_t>(ch); ++i) {
    // At depth 8 the samples run 11, 48, 85 and so on, wrapping at 256. Neighbours differ, so rows
    // aren't just one repeated value.
    im.samples.push_back(static_cast<std::uint16_t>((i * 37 + 11) % (top + 1)));
  }
  if (ct == 3) {
    // One entry for every value a sample can take, so no pixel points past the palette. At depth 8
    // that is 256 entries, and the casts wrap the colours into a byte.
    for (unsigned i = 0; i <= top; ++i) {
      im.palette.insert(im.palette.end(), {static_cast<unsigned char>(i * 40),
                                           static_cast<unsigned char>(255 - i * 30), 99});
    }
    // Transparency for the first two entries only; PNG treats palette entries beyond the list as
    // opaque.
    im.trns = {0, 128};
  }
  return im;
}

// Decodes as the loader does (PNG through libpng, JPEG through SDL_image);
// the size, or -1 x -1.
std::pair<int, int> SdlDecodes(const Bytes& bytes, bool png) {
  SDL_Surface* s = nullptr;
  if (png) {
    std::string why;
    s = detail::DecodePng(bytes, why);
  } else {
    // SDL reads straight from `bytes` here without taking a copy, so the buffer has to outlive the
    // stream, as it does within this call.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    s = IMG_LoadJPG_RW(rw);
    // IMG_LoadJPG_RW leaves the stream open, so it is closed here whether or not the decode
    // worked.
    SDL_RWclose(rw);
  }
  if (s == nullptr) {
    return {-1, -1};
  }
  const std::pair<int, int> size{s->w, s->h};
  SDL_FreeSurface(s);
  return size;
}

// A refusal that starts with "..." is compared with the end of `why`, for cases whose opening
// words another case already covers. Any other must match in full.
void ExpectRefusal(const std::string& why, const std::string& refusal) {
  if (refusal.rfind("...", 0) == 0) {
    const std::string tail = refusal.substr(3);
    // A `why` shorter than the tail would make the subtraction below wrap round and substr throw,
    // so the helper returns first.
    ASSERT_GE(why.size(), tail.size()) << why;
    EXPECT_EQ(why.substr(why.size() - tail.size()), tail) << why;
  } else {
    EXPECT_EQ(why, refusal);
  }
}

// ---------------------------------------------------------------------------
// Telling formats apart.

TEST(NoWindowImageCheckTest, FormatIsTakenFromTheContentAndFromTheNameOnlyForUnreadFiles) {
  EXPECT_EQ(detail::SniffImage(Png(Pattern(1, 1, 8, 6))), detail::ImageFormat::Png);
  EXPECT_EQ(detail::SniffImage(JpegSkeleton({})), detail::ImageFormat::Jpeg);
  EXPECT_EQ(detail::SniffImage(testing_support::Bmp({1, 1, 24, 0, 4})), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::SniffImage(Bytes{0x89, 'P', 'N', 'G'}), detail::ImageFormat::Bmp)
      << "a cut signature is no PNG";
  EXPECT_EQ(detail::SniffImage(Bytes{0xFF, 0xD8}), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::SniffImage(Bytes{}), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::FormatByName("a/b/hero.PNG"), detail::ImageFormat::Png);
  EXPECT_EQ(detail::FormatByName("x.jpeg"), detail::ImageFormat::Jpeg);
  EXPECT_EQ(detail::FormatByName("x.Jpg"), detail::ImageFormat::Jpeg);
  EXPECT_EQ(detail::FormatByName("gopher.bmp"), detail::ImageFormat::Bmp);
  // Without a dot there is no extension, and in the next case the dot belongs to a directory, so
  // neither counts as PNG.
  EXPECT_EQ(detail::FormatByName("png"), detail::ImageFormat::Bmp);
  EXPECT_EQ(detail::FormatByName("dir.png/file"), detail::ImageFormat::Bmp);
}

// ---------------------------------------------------------------------------
// PNG.

TEST(NoWindowPngCheckTest, EveryColourTypeAndDepthPassesAndDecodes) {
  struct Case {
    int depth, colourType;
    bool interlaced;
  };
  // Pairs that the PNG standard allows, taken from each of its five colour types, some of them
  // interlaced.
  const Case cases[] = {
      {1, 0, false},  {2, 0, false},  {4, 0, false}, {8, 0, false}, {16, 0, false}, {8, 2, false},
      {16, 2, false}, {1, 3, false},  {4, 3, false}, {8, 3, false}, {8, 4, false},  {16, 4, false},
      {8, 6, false},  {16, 6, false}, {8, 6, true},  {1, 0, true},  {16, 2, true},  {4, 3, true},
  };
  for (const Case& c : cases) {
    // At 1x1 an interlaced image has only one pass with any pixels in it. At width 9 a row of
    // 1-bit samples needs two bytes, the second nearly unused.
    for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{9u, 5u}, std::pair{3u, 17u}}) {
      SCOPED_TRACE("depth " + std::to_string(c.depth) + ", colour type " +
                   std::to_string(c.colourType) + (c.interlaced ? ", interlaced " : " ") +
                   std::to_string(w) + "x" + std::to_string(h));
      const Bytes file = Png(Pattern(w, h, c.depth, c.colourType, c.interlaced));
      EXPECT_EQ(detail::CheckPng(file, "f.png", kLimit), "");
      // The check accepting a file isn't enough; the decoder has to agree and give the same size.
      EXPECT_EQ(SdlDecodes(file, true),
                (std::pair<int, int>(static_cast<int>(w), static_cast<int>(h))));
    }
  }
}

// Walks the cut through every byte of a file, so it falls inside lengths, types, data and CRCs as
// well as between chunks.
TEST(NoWindowPngCheckTest, EveryCutOfAFileIsRefusedAsTruncated) {
  // Several chunks, the image data split in two.
  std::vector<PngChunk> chunks = PngChunks(Pattern(7, 6, 8, 3, true));
  // The image data is the fourth chunk here: a palette image has its palette and transparency
  // between IHDR and IDAT.
  const Bytes idat = chunks[3].data;
  chunks[3].data.assign(idat.begin(), idat.begin() + 10);
  // The second part goes directly behind the first, because PNG wants its IDAT chunks in a row.
  chunks.insert(chunks.begin() + 4, PngChunk{"IDAT", Bytes(idat.begin() + 10, idat.end())});
  // Inserted last, as it moves the position of each chunk behind IHDR by one.
  chunks.insert(chunks.begin() + 1, PngChunk{"tEXt", {'a', 0, 'b'}});
  const Bytes file = AssemblePng(chunks);
  ASSERT_EQ(detail::CheckPng(file, "f.png", kLimit), "");
  // Starts at zero, so an empty file must be called truncated too.
  for (std::size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string why = detail::CheckPng(cut, "f.png", kLimit);
    EXPECT_EQ(why.rfind("'f.png' is truncated: it ends ", 0), 0u) << why;
  }
}

TEST(NoWindowPngCheckTest, RefusesBrokenHeadersAndSizesBeforeAnythingIsDecoded) {
  const Bytes good = Png(Pattern(2, 2, 8, 6));
  Bytes badCrc = good;
  // IEND takes the last 12 bytes and the CRC of IDAT the four before it, so 20 from the end falls
  // in the last four data bytes. The stored CRC then no longer fits.
  badCrc[good.size() - 20] ^= 0x40;  // inside IDAT
  Bytes notLetters = good;
  // 33 is the 8 bytes of signature plus IHDR's 25 (length, type, 13 bytes of data, CRC). The next
  // chunk's type follows its 4-byte length.
  notLetters[33 + 4] = '1';  // the type of the chunk after IHDR
  // Puts a header under test in front of 16 bytes that are no image data. The header has to be
  // refused before those bytes matter.
  const auto withIhdr = [](Bytes ihdr) {
    return AssemblePng({{"IHDR", std::move(ihdr)}, {"IDAT", Bytes(16, 1)}, {"IEND", {}}});
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // the whole text, or its end after "..."
  };
  // For 4096x4096 at four bytes a pixel, each row adds a filter byte: 4096 * (1 + 4096 * 4) =
  // 67112960 bytes. 4097x4096 is the smallest step in width beyond the pixel budget.
  const Case cases[] = {
      {"100 bytes claiming 65535x65535", PngClaiming(65535, 65535, 43),
       "'f.png' is 65535x65535, larger than the renderer's largest texture (16384x16384)"},
      {"16384x16384, within the texture limit", PngClaiming(16384, 16384),
       "'f.png' is 16384x16384, more than the 16777216" + kOverBudget},
      {"4097x4096", PngClaiming(4097, 4096), "...4097x4096, more than the 16777216" + kOverBudget},
      {"4096x4096 from 16 bytes of image data", PngClaiming(4096, 4096),
       "'f.png' is truncated: its 4096x4096 pixels need 67112960 bytes once inflated, more than "
       "its 16 bytes of image data can hold"},
      {"zero width", withIhdr(Ihdr(0, 4, 8, 6)), "'f.png' has a zero size (0x4)"},
      {"zero height", withIhdr(Ihdr(4, 0, 8, 6)), "'f.png' has a zero size (4x0)"},
      {"width 2^31", withIhdr(Ihdr(0x80000000U, 1, 8, 6)),
       "'f.png' is not a valid PNG: its size 2147483648x1 is beyond PNG's limit"},
      {"RGB at 4 bits", withIhdr(Ihdr(2, 2, 4, 2)),
       "'f.png' is not a valid PNG: bit depth 4 with colour type 2"},
      {"palette at 16 bits", withIhdr(Ihdr(2, 2, 16, 3)), "...bit depth 16 with colour type 3"},
      {"colour type 5", withIhdr(Ihdr(2, 2, 8, 5)), "...bit depth 8 with colour type 5"},
      {"interlace method 2", withIhdr(Ihdr(2, 2, 8, 6, 2)),
       "...compression method 0, filter method 0, interlace method 2"},
      {"IHDR of 12 bytes", withIhdr(Bytes(12, 1)),
       "'f.png' is not a valid PNG: its IHDR chunk holds 12 bytes, not 13"},
      {"first chunk not IHDR",
       AssemblePng({{"tEXt", Bytes(13, 'a')}, {"IHDR", Ihdr(2, 2, 8, 6)}, {"IEND", {}}}),
       "'f.png' is not a valid PNG: its first chunk is not IHDR"},
      {"no IEND", Bytes(good.begin(), good.end() - 12),
       "'f.png' is truncated: it ends before its IEND chunk"},
      {"damaged image data", badCrc, "'f.png' is damaged: its IDAT chunk at byte 33 fails its CRC"},
      {"chunk type not letters", notLetters,
       "'f.png' is not a valid PNG: the chunk at byte 33 has no valid type"},
      {"chunk claiming 2^31 bytes",
       [] {
         Bytes b = PngClaiming(2, 2);
         // Sets the top bit of the chunk's length, which was 16: 0x80000000 + 16 = 2147483664,
         // beyond the 31 bits PNG allows.
         b[33] = 0x80;
         return b;
       }(),
       "'f.png' is not a valid PNG: its IDAT chunk at byte 33 claims 2147483664 bytes"},
      {"header cut inside IHDR", Bytes(good.begin(), good.begin() + 20),
       "'f.png' is truncated: it ends inside its header (20 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusal(detail::CheckPng(c.bytes, "f.png", kLimit), c.refusal);
  }
}

TEST(NoWindowPngCheckTest, TheInflateBoundTakesWhatZlibReallyWrites) {
  // Real deflate at its best: all-zero rows. The decoded size at the budget
  // comes from some 65 KB, well inside the bound; SDL_image takes it.
  const Bytes raw(static_cast<std::size_t>(4096) * (1 + 4096 * 4), 0);
  uLongf packedSize = compressBound(raw.size());
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9), Z_OK);
  packed.resize(packedSize);
  const Bytes file =
      AssemblePng({{"IHDR", Ihdr(4096, 4096, 8, 6)}, {"IDAT", packed}, {"IEND", {}}});
  EXPECT_EQ(detail::CheckPng(file, "f.png", kLimit), "") << packed.size() << " bytes of data";
  // 4096x4096 is exactly the pixel budget, so this also shows the largest area allowed going
  // through the decoder.
  EXPECT_EQ(SdlDecodes(file, true), (std::pair<int, int>(4096, 4096)));
}

// Deflate can't expand data by more than 1032 to 1, so the rows' size gives the least image data
// that could hold them. Each case is tried at that size and one byte below.
TEST(NoWindowPngCheckTest, TheInflateBoundIsExactForEveryLayout) {
  // The bound is 1/1032 of the filtered rows the writer here really packs:
  // that much image data passes, a byte less is refused.
  struct Case {
    std::uint32_t w, h;
    int depth, colourType;
    bool interlaced;
  };
  const Case cases[] = {
      {4096, 4096, 8, 6, false}, {4096, 4096, 8, 6, true},  {3000, 1001, 1, 0, true},
      {2049, 3, 4, 3, false},    {1027, 1029, 16, 2, true}, {5, 3000, 2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " +
                 std::to_string(c.depth) + (c.interlaced ? " interlaced" : ""));
    PngImage im;
    im.width = c.w;
    im.height = c.h;
    im.depth = c.depth;
    im.colourType = c.colourType;
    im.interlaced = c.interlaced;
    // The values don't matter, only how many bytes the rows take once packed.
    im.samples.assign(
        static_cast<std::size_t>(c.w) * c.h * testing_support::PngChannels(c.colourType), 0);
    Bytes raw;
    if (c.interlaced) {
      // PNG's seven interlace passes, each as first column, first row, column step and row step.
      // Each pass is packed as rows of its own with their own filter bytes, so the total differs
      // from the plain layout.
      constexpr std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                               {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                               {0, 1, 1, 2}};
      for (const auto& p : kPasses) {
        testing_support::PackPass(im, p[0], p[1], p[2], p[3], raw);
      }
    } else {
      // Starting at 0, 0 with steps of 1 takes in the whole image as a single pass.
      testing_support::PackPass(im, 0, 0, 1, 1, raw);
    }
    // Rounded up. The 2049x3 palette image at depth 4 has rows of 1 + 1025 bytes, 3078 in all, and
    // 3078 / 1032 gives 3: three bytes pass and two are refused.
    const std::uint64_t floor = (raw.size() + 1031) / 1032;
    const auto claim = [&](std::uint64_t idat) {
      return AssemblePng({{"IHDR", Ihdr(c.w, c.h, c.depth, c.colourType, c.interlaced ? 1 : 0)},
                          {"IDAT", Bytes(idat, 0x11)},
                          {"IEND", {}}});
    };
    // Past the bound, the data itself is looked at: these bytes are no stream.
    EXPECT_EQ(detail::CheckPng(claim(floor), "f.png", kLimit).rfind(kNoStream, 0), 0u);
    // One byte short is refused on the sizes alone, so the message speaks of what the data could
    // hold and not of a broken stream.
    EXPECT_EQ(detail::CheckPng(claim(floor - 1), "f.png", kLimit),
              "'f.png' is truncated: its " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                  " pixels need " + std::to_string(raw.size()) +
                  " bytes once inflated, more than its " + std::to_string(floor - 1) +
                  " bytes of image data can hold");
  }
}

// Past the size checks the data itself is inflated. It must be a valid stream, give at least 48
// bytes here, and start each row with a filter type PNG knows.
TEST(NoWindowPngCheckTest, TheImageDataIsInflatedOnceAndMustHoldEveryRow) {
  // 5x3 RGB: three rows of a filter byte and 15 bytes.
  Bytes rows;
  for (int y = 0; y < 3; ++y) {
    rows.push_back(static_cast<unsigned char>(y));  // filters 0, 1, 2
    for (int i = 0; i < 15; ++i) {
      rows.push_back(static_cast<unsigned char>(y * 40 + i));
    }
  }
  const auto file = [](const Bytes& idat) {
    return AssemblePng({{"IHDR", Ihdr(5, 3, 8, 2)}, {"IDAT", idat}, {"IEND", {}}});
  };
  const Bytes packed = Deflate(rows);
  // The zlib stream runs across chunk borders, so even one byte per chunk has to read as a single
  // stream.
  std::vector<PngChunk> byteByByte = {{"IHDR", Ihdr(5, 3, 8, 2)}};
  for (const unsigned char b : packed) {
    byteByByte.push_back({"IDAT", {b}});
  }
  byteByByte.push_back({"IEND", {}});
  Bytes badFilter = rows;
  // Rows take 16 bytes, so offset 16 is the filter byte of the second row. PNG defines types 0 to
  // 4.
  badFilter[16] = 7;
  Bytes extra = rows;
  // One row's worth too much, which is within the run-on allowed.
  extra.insert(extra.end(), 16, 0);
  Bytes brokenStream = packed;
  // The first two bytes are the zlib header, so this is where the first block starts. With all
  // bits set its type is 3, which deflate reserves.
  brokenStream[2] = 0xFF;  // an invalid block type
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // "" when SDL_image decodes it
  };
  const Case cases[] = {
      {"whole", file(packed), ""},
      {"a byte per IDAT chunk", AssemblePng(byteByByte), ""},
      {"more data than rows", file(Deflate(extra)), ""},
      {"two rows of three", file(Deflate(Bytes(rows.begin(), rows.end() - 16))),
       "'f.png' is truncated: its image data inflates to 32 bytes, its pixels need 48"},
      {"stream cut short", file(Bytes(packed.begin(), packed.end() - 8)),
       "'f.png' is truncated: its image data inflates to "},
      {"filter type 7", file(Deflate(badFilter)),
       "'f.png' is damaged: a row of its image data has filter type 7"},
      {"invalid block type", file(brokenStream), kNoStream + " (invalid block type)"},
      {"not zlib at all", file(Bytes(20, 0x11)), kNoStream + " (incorrect header check)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = detail::CheckPng(c.bytes, "f.png", kLimit);
    if (c.refusal.empty()) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(SdlDecodes(c.bytes, true), (std::pair<int, int>(5, 3)));
    } else {
      // Only the start is compared, because how much a cut stream still inflates to is up to zlib.
      EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
    }
  }
}

TEST(NoWindowPngCheckTest, ImageDataMayRunOnPastItsRowsBy64KiBAndNoMore) {
  // 4x4 RGB: 4 rows of 13 bytes. The decoder inflates a stream to its end,
  // so a run-on of gigabytes from a few megabytes would hold it for minutes.
  constexpr std::size_t kMargin = 64 << 10;
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // "" when it passes and decodes
  };
  // The second and third cases sit on either side of the limit. The last shows that the check
  // gives up once past it: the message says "more than 65588", not the full 8 GiB.
  const Case cases[] = {
      {"no run-on", testing_support::PngWithTrailingData(4, 4, 0), ""},
      {"64 KiB past its rows", testing_support::PngWithTrailingData(4, 4, kMargin), ""},
      {"a byte more", testing_support::PngWithTrailingData(4, 4, kMargin + 1),
       "'f.png' is damaged: its image data inflates to more than 65588 bytes, its pixels need 52"},
      {"8 GiB from 8 MB", testing_support::RunOnPng(4, 4, 8ULL << 30),
       "'f.png' is damaged: its image data inflates to more than 65588 bytes, its pixels need 52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detail::CheckPng(c.bytes, "f.png", kLimit), c.refusal);
    if (c.refusal.empty()) {
      // The data let through beyond the rows must not upset the decoder either.
      EXPECT_EQ(SdlDecodes(c.bytes, true), (std::pair<int, int>(4, 4)));
    }
  }
}

TEST(NoWindowPngCheckTest, WithoutATextureLimitOnlyTheBudgetBoundsTheSize) {
  EXPECT_NE(detail::CheckPng(PngClaiming(65535, 65535), "f.png", {}).find("16777216 pixels"),
            std::string::npos);
  // 20000x10 is only 200000 pixels, well under the budget, so without a side limit it gets as far
  // as its image data. With kLimit the next line refuses it, as 20000 is more than 16384.
  EXPECT_EQ(detail::CheckPng(PngClaiming(20000, 10, 1000), "f.png", {}).rfind(kNoStream, 0), 0u);
  EXPECT_NE(detail::CheckPng(PngClaiming(20000, 10, 1000), "f.png", kLimit), "");
}

// ---------------------------------------------------------------------------
// JPEG.

TEST(NoWindowJpegCheckTest, RealFilesOfEveryKindPassWithTheirFactsAndDecode) {
  struct Case {
    const char* name;
    const char* options;
    int components;
    bool adobe;
  };
  // The options go to the converter and choose how the same picture is coded. Of these, the CMYK
  // file alone must report an Adobe marker.
  const Case cases[] = {
      {"baseline", "", 3, false},
      {"progressive", "-interlace Plane", 3, false},
      {"grey", "-colorspace Gray", 1, false},
      {"CMYK", "-colorspace CMYK", 4, true},
      {"4:2:0 with restart markers", "-sampling-factor 2x2 -define jpeg:restart-interval=1", 3,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 37x21 is no multiple of 8 or 16, so the blocks at the right and bottom edges are only partly
    // covered by the picture.
    const Bytes file = ConvertToJpeg(SolidPng(37, 21, {200, 40, 10}), c.options);
    ASSERT_FALSE(file.empty()) << "convert failed";
    // Filled in by CheckJpeg beside its verdict; the checks below hold it to what the converter
    // was asked for.
    detail::JpegFacts facts;
    EXPECT_EQ(detail::CheckJpeg(file, "f.jpg", kLimit, facts), "");
    EXPECT_EQ(facts.width, 37u);
    EXPECT_EQ(facts.height, 21u);
    EXPECT_EQ(facts.components, c.components);
    EXPECT_EQ(facts.adobe, c.adobe);
    EXPECT_EQ(SdlDecodes(file, false), (std::pair<int, int>(37, 21)));
  }
}

TEST(NoWindowJpegCheckTest, EveryCutOfARealFileIsRefusedAsTruncated) {
  // A baseline and a progressive file. A progressive one can be cut right after a whole scan, and
  // is still truncated then, as it has no end-of-image marker.
  for (const char* options : {"", "-interlace Plane"}) {
    SCOPED_TRACE(options);
    const Bytes file = ConvertToJpeg(SolidPng(40, 24, {10, 200, 90}), options);
    ASSERT_FALSE(file.empty()) << "convert failed";
    detail::JpegFacts facts;
    ASSERT_EQ(detail::CheckJpeg(file, "f.jpg", kLimit, facts), "");
    // Starts at 2 to keep the start-of-image marker whole; without it the bytes don't say that
    // they are a JPEG.
    for (std::size_t n = 2; n < file.size(); ++n) {
      SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      const std::string why = detail::CheckJpeg(cut, "f.jpg", kLimit, facts);
      EXPECT_EQ(why.rfind("'f.jpg' is truncated: it ends ", 0), 0u) << why;
    }
  }
}

TEST(NoWindowJpegCheckTest, ScansAreCountedAndMoreThanTheBoundAreRefused) {
  const Bytes file = ConvertToJpeg(SolidPng(37, 21, {200, 40, 10}), "-interlace Plane");
  ASSERT_FALSE(file.empty()) << "convert failed";
  int scans = 0;
  for (const testing_support::JpegMarker& m : testing_support::JpegMarkers(file)) {
    // 0xDA marks the start of a scan. More than one of them shows that the converter really wrote
    // a progressive file.
    scans += m.marker == 0xDA ? 1 : 0;
  }
  ASSERT_GT(scans, 1);
  detail::JpegFacts facts;
  // How many scans can be added before the bound of 100 is reached. With ten in the file, for
  // example, that would be 90.
  const int room = static_cast<int>(detail::kMaxJpegScans) - scans;
  const Bytes most = testing_support::WithEmptyScans(file, room);
  EXPECT_EQ(detail::CheckJpeg(most, "f.jpg", kLimit, facts), "");
  EXPECT_EQ(SdlDecodes(most, false), (std::pair<int, int>(37, 21)));
  // The first count over the bound and one far over it, both refused with the same words.
  for (const int extra : {room + 1, 5000}) {
    SCOPED_TRACE(extra);
    const std::string why =
        detail::CheckJpeg(testing_support::WithEmptyScans(file, extra), "f.jpg", kLimit, facts);
    // The byte position of the scan that went too far depends on the file, so the comparison stops
    // before it.
    EXPECT_EQ(
        why.rfind("'f.jpg' is not a valid JPEG: it has more than 100 scans (the scan at byte ", 0),
        0u)
        << why;
  }
}

TEST(NoWindowJpegCheckTest, AProgressiveFileIsHeldToABitABlockInItsFirstDcScan) {
  // Solid colour: the DC scan codes each block in little more than a bit.
  const Bytes file = ConvertToJpeg(SolidPng(256, 256, {10, 200, 90}), "-interlace Plane");
  ASSERT_FALSE(file.empty()) << "convert failed";
  detail::JpegFacts facts;
  ASSERT_EQ(detail::CheckJpeg(file, "f.jpg", kLimit, facts), "");
  const std::vector<testing_support::JpegMarker> markers = testing_support::JpegMarkers(file);
  std::size_t dcStart = 0;  // the first scan's marker
  std::size_t dcEnd = 0;    // where its data ends
  // Stops one marker early because the end of the scan's data is taken from the marker after it.
  for (std::size_t i = 0; i + 1 < markers.size(); ++i) {
    if (markers[i].marker == 0xDA) {
      dcStart = markers[i].at;
      dcEnd = markers[i + 1].at;
      break;
    }
  }
  ASSERT_GT(dcEnd, 0u);
  // Closes each cut with an end-of-image marker. A refusal then has to come from the missing scan
  // data and not from a missing end.
  const auto cutWithEnd = [&](std::size_t n) {
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    cut.insert(cut.end(), {0xFF, 0xD9});
    return cut;
  };
  // 256x256 in three components at full resolution is 3072 blocks: any cut
  // that leaves the scan less than 384 bytes is refused, and so is any cut
  // before it (those that leave no frame header as invalid).
  const std::size_t dcData =
      dcStart + 2 + (std::size_t{file[dcStart + 2]} << 8 | file[dcStart + 3]);
  // The file's own DC scan has to be longer than the least allowed, or the cuts below would not
  // reach that limit. `dcData` lies past the marker and its header, whose length field counts its
  // own two bytes.
  ASSERT_LT(dcData + 384, dcEnd);
  // 256x256 is 32 * 32 = 1024 blocks a component, 3072 for three. At a bit each that makes 384
  // bytes, so the loop ends at the last cut that is still too short.
  for (std::size_t n = 2; n < dcData + 384; ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + ", the DC scan's data at " +
                 std::to_string(dcData));
    const std::string why = detail::CheckJpeg(cutWithEnd(n), "f.jpg", kLimit, facts);
    EXPECT_NE(why, "");
    // Cuts before the scan may lack the frame header and be refused for that. Only the cuts behind
    // the scan's marker must be called truncated.
    if (n > dcStart) {
      EXPECT_EQ(why.rfind("'f.jpg' is truncated: ", 0), 0u) << why;
    }
  }
  // With its whole DC scan it is a coarse picture of what it claims: it loads.
  const Bytes dcOnly = cutWithEnd(dcEnd);
  EXPECT_EQ(detail::CheckJpeg(dcOnly, "f.jpg", kLimit, facts), "");
  EXPECT_EQ(SdlDecodes(dcOnly, false), (std::pair<int, int>(256, 256)));

  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;
  };
  const Bytes small = ConvertToJpeg(SolidPng(16, 16, {10, 200, 90}), "-interlace Plane");
  const Bytes grey =
      ConvertToJpeg(SolidPng(16, 16, {10, 200, 90}), "-interlace Plane -colorspace Gray");
  ASSERT_FALSE(small.empty() || grey.empty()) << "convert failed";
  // A grey 4096x4096 has 512 * 512 = 262144 blocks, at a bit each 32768 bytes. The last case keeps
  // the frame header but has no scan, so all 3072 blocks are without DC data.
  const Case cases[] = {
      {"16x16 claiming 4096x4096", testing_support::ClaimingSize(small, 4096, 4096),
       "'f.jpg' is truncated: its 4096x4096 pixels need at least "},
      {"grey 16x16 claiming 4096x4096", testing_support::ClaimingSize(grey, 4096, 4096),
       "'f.jpg' is truncated: its 4096x4096 pixels need at least 32768 bytes in the DC scan at "
       "byte "},
      {"no scan at all", cutWithEnd(dcStart),
       "'f.jpg' is truncated: no scan holds the DC coefficients of 3072 of its blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = detail::CheckJpeg(c.bytes, "f.jpg", kLimit, facts);
    EXPECT_EQ(why.rfind(c.refusal, 0), 0u) << why;
  }
}

TEST(NoWindowJpegCheckTest, RefusesBrokenMarkersAndSizesBeforeAnythingIsDecoded) {
  const Bytes sofFirst = [] {
    Bytes b = JpegSkeleton({});
    // SOS moved in front of SOF: drop the SOF segment (bytes 2..2+17).
    b.erase(b.begin() + 2, b.begin() + 2 + 19);
    return b;
  }();
  const Bytes twoFrames = [] {
    Bytes b = JpegSkeleton({});
    const Bytes sof(b.begin() + 2, b.begin() + 2 + 19);
    // Puts a copy in front of the first, so the second header starts at 2 + 19 = 21, the byte the
    // refusal names.
    b.insert(b.begin() + 2, sof.begin(), sof.end());
    return b;
  }();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;
  };
  // For 4096x4096 in three components the least is 3 * 262144 blocks at a bit each, 98304 bytes.
  // Sizes and markers are judged from the headers, so the skeletons need no real picture data.
  const Case cases[] = {
      {"100 bytes claiming 65535x65535", JpegSkeleton({65535, 65535, 3, 0xC0, 40}),
       "'f.jpg' is 65535x65535, larger than the renderer's largest texture (16384x16384)"},
      {"16384x16384", JpegSkeleton({16384, 16384}),
       "'f.jpg' is 16384x16384, more than the 16777216" + kOverBudget},
      {"4096x4096 baseline from 64 bytes", JpegSkeleton({4096, 4096}),
       "'f.jpg' is truncated: its 4096x4096 pixels need at least 98304 bytes of image data, it "
       "holds 64"},
      {"4096x4096 4:2:0 from 64 bytes", JpegSkeleton({4096, 4096, 3, 0xC0, 64, false, 0x22}),
       "...need at least 98304 bytes of image data, it holds 64"},
      {"zero width", JpegSkeleton({0, 8}), "'f.jpg' has a zero size (0x8)"},
      {"height left to DNL", JpegSkeleton({8, 0}),
       "'f.jpg' leaves its height to a later marker (DNL), which is not supported"},
      {"two components", JpegSkeleton({8, 8, 2}),
       "'f.jpg' has 2 colour components; only 1 (grey), 3 (colour) and 4 (CMYK) load"},
      {"image data before the frame header", sofFirst,
       "'f.jpg' is not a valid JPEG: its image data at byte 2 comes before its frame header"},
      {"two frame headers", twoFrames,
       "'f.jpg' is not a valid JPEG: it has a second frame header at byte 21"},
      {"no frame header", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0, 3, 'x', 0xFF, 0xD9},
       "'f.jpg' is not a valid JPEG: it has no frame header"},
      {"segment of length 1", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0, 1, 0xFF, 0xD9},
       "'f.jpg' is not a valid JPEG: its 0xFFFE segment at byte 2 has length 1"},
      {"no end-of-image marker", Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0, 3, 'x'},
       "'f.jpg' is truncated: it ends before its end-of-image marker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detail::JpegFacts facts;
    ExpectRefusal(detail::CheckJpeg(c.bytes, "f.jpg", kLimit, facts), c.refusal);
  }
  // A bit a block, restart markers counted as image data: 64x64 in three
  // components is 192 blocks, 24 bytes.
  for (const std::uint8_t sampling : {std::uint8_t{0x11}}) {
    detail::JpegFacts f;
    EXPECT_EQ(
        detail::CheckJpeg(JpegSkeleton({64, 64, 3, 0xC0, 24, false, sampling}), "f.jpg", kLimit, f),
        "");
    // One byte less holds 184 bits for 192 blocks.
    EXPECT_NE(
        detail::CheckJpeg(JpegSkeleton({64, 64, 3, 0xC0, 23, false, sampling}), "f.jpg", kLimit, f),
        "");
    Bytes restarts = JpegSkeleton({64, 64, 3, 0xC0, 22, false, sampling});
    // Goes in halfway through the 22 data bytes, counted back from the 2-byte end marker. 22 and
    // the marker's own two bytes make the 24 needed.
    restarts.insert(restarts.end() - 2 - 11, {0xFF, 0xD3});
    EXPECT_EQ(detail::CheckJpeg(restarts, "f.jpg", kLimit, f), "");
  }
  // Progressive files can code a run of blocks in a few bits, but not in
  // their first DC scan, whose 64 bytes here are far too few.
  detail::JpegFacts facts;
  // 0xC2 makes the frame progressive. Its size asks for as much as the baseline one, but the
  // refusal names the DC scan, which starts at byte 21, right behind the 19-byte frame segment.
  EXPECT_EQ(detail::CheckJpeg(JpegSkeleton({4096, 4096, 3, 0xC2}), "f.jpg", kLimit, facts),
            "'f.jpg' is truncated: its 4096x4096 pixels need at least 98304 bytes in the DC scan "
            "at byte 21, it holds 64");
}

}  // namespace
