// The PNG loader's own check, as a pure function over bytes. No window:
// libpng is only asked to decode the same bytes from memory, to hold the
// check to what the decoder really reads.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check_helpers.hpp"
#include "image/png_check.hpp"
#include "support/image_attacks.hpp"

namespace {

namespace detail = sapling::image::detail;
using image_test::ExpectRefusal;
using image_test::kLimit;
using image_test::kOverBudget;
using image_test::Pattern;
using image_test::SdlDecodes;
using testing_support::AssemblePng;
using testing_support::Bytes;
using testing_support::Ihdr;
using testing_support::Png;
using testing_support::PngChunk;
using testing_support::PngChunks;
using testing_support::PngClaiming;
using testing_support::PngImage;

// Shared beginning of the refusals for data that zlib rejects; the reason from zlib follows in
// parentheses where a test checks it.
const std::string kNoStream = "'f.png' is damaged: its image data does not inflate";

Bytes Deflate(const Bytes& raw) {
  // compress2 takes the room available in size and leaves the packed length there. compressBound
  // gives the worst case, so the buffer can't be too small, and the resize afterwards drops the
  // unused tail.
  uLongf size = compressBound(raw.size());
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), raw.size(), 9), Z_OK);
  packed.resize(size);
  return packed;
}

TEST(NoWindowPngCheckTest, EveryColorTypeAndDepthPassesAndDecodes) {
  struct Case {
    int depth, colorType;
    bool interlaced;
  };
  const Case cases[] = {
      {1, 0, false},  {2, 0, false},  {4, 0, false}, {8, 0, false}, {16, 0, false}, {8, 2, false},
      {16, 2, false}, {1, 3, false},  {4, 3, false}, {8, 3, false}, {8, 4, false},  {16, 4, false},
      {8, 6, false},  {16, 6, false}, {8, 6, true},  {1, 0, true},  {16, 2, true},  {4, 3, true},
  };
  for (const Case& c : cases) {
    // The small sizes reach the edges of row packing: 9 pixels at 1 bit spill into a second byte,
    // and an interlaced 1x1 image has pixels in its first pass alone. At width 3 the second pass,
    // which starts at column 4, is empty too.
    for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{9u, 5u}, std::pair{3u, 17u}}) {
      SCOPED_TRACE("depth " + std::to_string(c.depth) + ", color type " +
                   std::to_string(c.colorType) + (c.interlaced ? ", interlaced " : " ") +
                   std::to_string(w) + "x" + std::to_string(h));
      const Bytes file = Png(Pattern(w, h, c.depth, c.colorType, c.interlaced));
      EXPECT_EQ(detail::CheckPng(file, "f.png", kLimit).Message(), "");
      EXPECT_EQ(SdlDecodes(file, true),
                (std::pair<int, int>(static_cast<int>(w), static_cast<int>(h))));
    }
  }
}

TEST(NoWindowPngCheckTest, EveryCutOfAFileIsRefusedAsTruncated) {
  // Several chunks, the image data split in two.
  std::vector<PngChunk> chunks = PngChunks(Pattern(7, 6, 8, 3, true));
  // A palette image with transparency has IHDR, PLTE and tRNS ahead of its image data, so IDAT is
  // chunk 3. The copy is needed because the next line overwrites that chunk.
  const Bytes idat = chunks[3].data;
  chunks[3].data.assign(idat.begin(), idat.begin() + 10);
  // The second half goes directly after the first, since PNG requires IDAT chunks to follow one
  // another.
  chunks.insert(chunks.begin() + 4, PngChunk{"IDAT", Bytes(idat.begin() + 10, idat.end())});
  // The text chunk is put in last, because placed after IHDR it moves the later chunks and the
  // indices 3 and 4 above would no longer fit.
  chunks.insert(chunks.begin() + 1, PngChunk{"tEXt", {'a', 0, 'b'}});
  const Bytes file = AssemblePng(chunks);
  ASSERT_EQ(detail::CheckPng(file, "f.png", kLimit).Message(), "");
  // Starting at 0 includes the empty file and cuts inside the signature, which must read as
  // truncated and not as some other format.
  for (std::size_t n = 0; n < file.size(); ++n) {
    SCOPED_TRACE("cut at " + std::to_string(n) + " of " + std::to_string(file.size()));
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string why = detail::CheckPng(cut, "f.png", kLimit).Message();
    EXPECT_EQ(why.rfind("'f.png' is truncated: it ends ", 0), 0u) << why;
  }
}

TEST(NoWindowPngCheckTest, RefusesBrokenHeadersAndSizesBeforeAnythingIsDecoded) {
  const Bytes good = Png(Pattern(2, 2, 8, 6));
  Bytes badCrc = good;
  // The file ends with the 12 bytes of IEND, and the IDAT chunk's 4-byte CRC stands before them,
  // so 20 from the end is within the last four bytes of image data.
  badCrc[good.size() - 20] ^= 0x40;  // inside IDAT
  Bytes notLetters = good;
  // The signature takes 8 bytes and the IHDR chunk 25, which puts the next chunk at byte 33. Its
  // type follows the four length bytes.
  notLetters[33 + 4] = '1';  // the type of the chunk after IHDR
  // Sixteen bytes of 1 are no zlib stream, so a refusal that speaks of the header shows that the
  // header is judged before the image data.
  const auto withIhdr = [](Bytes ihdr) {
    return AssemblePng({{"IHDR", std::move(ihdr)}, {"IDAT", Bytes(16, 1)}, {"IEND", {}}});
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // the whole text, or its end after "..."
  };
  // 4097x4096 is one column over the pixel budget, while 4096x4096 meets it exactly and fails for
  // its data instead: 4096 rows of 1 + 4 x 4096 bytes are 67112960, and 16 bytes can inflate to at
  // most 16 x 1032 = 16512.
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
       "'f.png' is not a valid PNG: bit depth 4 with color type 2"},
      {"palette at 16 bits", withIhdr(Ihdr(2, 2, 16, 3)), "...bit depth 16 with color type 3"},
      {"color type 5", withIhdr(Ihdr(2, 2, 8, 5)), "...bit depth 8 with color type 5"},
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
         // Sets the top bit of the big-endian IDAT length: 16 becomes 0x80000010, the 2147483664
         // bytes in the refusal.
         b[33] = 0x80;
         return b;
       }(),
       "'f.png' is not a valid PNG: its IDAT chunk at byte 33 claims 2147483664 bytes"},
      {"header cut inside IHDR", Bytes(good.begin(), good.begin() + 20),
       "'f.png' is truncated: it ends inside its header (20 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefusal(detail::CheckPng(c.bytes, "f.png", kLimit).Message(), c.refusal);
  }
}

TEST(NoWindowPngCheckTest, TheInflateBoundTakesWhatZlibReallyWrites) {
  // Real deflate at its best: all-zero rows. The decoded size at the budget
  // comes from some 65 KB, well inside the bound; SDL_image takes it.
  const Bytes raw(static_cast<std::size_t>(4096) * (1 + 4096 * 4), 0);
  uLongf packedSize = compressBound(raw.size());
  Bytes packed(packedSize);
  // An assertion that stops the test, as a failed compression would leave nothing worth checking.
  // Level 9 gets the zero rows close to deflate's best ratio.
  ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), raw.size(), 9), Z_OK);
  packed.resize(packedSize);
  const Bytes file =
      AssemblePng({{"IHDR", Ihdr(4096, 4096, 8, 6)}, {"IDAT", packed}, {"IEND", {}}});
  // The rows come to 67112960 bytes, so the bound asks for at least 65032 bytes of image data.
  // Zero is also a valid filter type, so the inflated rows themselves pass.
  EXPECT_EQ(detail::CheckPng(file, "f.png", kLimit).Message(), "")
      << packed.size() << " bytes of data";
  EXPECT_EQ(SdlDecodes(file, true), (std::pair<int, int>(4096, 4096)));
}

TEST(NoWindowPngCheckTest, TheInflateBoundIsExactForEveryLayout) {
  // The bound is 1/1032 of the filtered rows the writer here really packs:
  // that much image data passes, a byte less is refused.
  struct Case {
    std::uint32_t w, h;
    int depth, colorType;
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
    im.colorType = c.colorType;
    im.interlaced = c.interlaced;
    // Zero samples will do, because what is taken from the packed rows is their size and not their
    // content.
    im.samples.assign(
        static_cast<std::size_t>(c.w) * c.h * testing_support::PngChannels(c.colorType), 0);
    Bytes raw;
    if (c.interlaced) {
      // The seven Adam7 passes as first column, first row, column step and row step, in the order
      // PackPass takes them; a plain image is one pass of 0, 0, 1, 1. Rows in each pass have
      // filter bytes of their own, so interlacing adds to the total: 4096x4096 has 7680 rows over
      // its passes instead of 4096.
      constexpr std::uint32_t kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                               {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                               {0, 1, 1, 2}};
      for (const auto& p : kPasses) {
        testing_support::PackPass(im, p[0], p[1], p[2], p[3], raw);
      }
    } else {
      testing_support::PackPass(im, 0, 0, 1, 1, raw);
    }
    // Division rounded up. For 2049x3 at 4 bits a row is 1025 bytes plus its filter byte, so three
    // rows are 3078 and the floor is 3: three bytes could inflate to 3096, two to no more than
    // 2064.
    const std::uint64_t floor = (raw.size() + 1031) / 1032;
    // Builds a file with the case's real header and exactly idat bytes of filler. 0x11 repeated
    // fails zlib's header check, so a claim that gets past the size bound is still refused, but
    // with a different message.
    const auto claim = [&](std::uint64_t idat) {
      return AssemblePng({{"IHDR", Ihdr(c.w, c.h, c.depth, c.colorType, c.interlaced ? 1 : 0)},
                          {"IDAT", Bytes(idat, 0x11)},
                          {"IEND", {}}});
    };
    // Past the bound, the data itself is looked at: these bytes are no stream.
    EXPECT_EQ(detail::CheckPng(claim(floor), "f.png", kLimit).Message().rfind(kNoStream, 0), 0u);
    // One byte under the floor must give the size message in full, including the same raw byte
    // count that the writer produced.
    EXPECT_EQ(detail::CheckPng(claim(floor - 1), "f.png", kLimit).Message(),
              "'f.png' is truncated: its " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                  " pixels need " + std::to_string(raw.size()) +
                  " bytes once inflated, more than its " + std::to_string(floor - 1) +
                  " bytes of image data can hold");
  }
}

// The check has to inflate the data across chunk borders, count 3 x 16 = 48 bytes and look at the
// filter byte that begins each row. Cases with an empty refusal must also decode to 5x3 through
// libpng.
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
  // Chunk borders have no meaning to the zlib stream, so its two-byte header and its codes may be
  // split anywhere. One byte per chunk forces the check to carry its inflate state from chunk to
  // chunk.
  std::vector<PngChunk> byteByByte = {{"IHDR", Ihdr(5, 3, 8, 2)}};
  for (const unsigned char b : packed) {
    byteByByte.push_back({"IDAT", {b}});
  }
  byteByByte.push_back({"IEND", {}});
  Bytes badFilter = rows;
  // Rows are 16 bytes apart, so index 16 is the filter byte of the second row. PNG defines types 0
  // to 4.
  badFilter[16] = 7;
  Bytes extra = rows;
  // Sixteen bytes are one row more than the image has, and such a surplus is accepted.
  extra.insert(extra.end(), 16, 0);
  Bytes brokenStream = packed;
  // Bytes 0 and 1 are the zlib header, so byte 2 opens the first deflate block. Its low three bits
  // are the final-block flag and the block type, and 0xFF makes the type 3, which deflate
  // reserves.
  brokenStream[2] = 0xFF;  // an invalid block type
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // "" when SDL_image decodes it
  };
  // Dropping 16 bytes before packing gives a sound stream that holds two rows, 32 bytes. Dropping
  // 8 after packing removes the 4-byte checksum and the end of the deflate data, and since how far
  // that inflates depends on the packing, the expected text stops before the number.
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
    const std::string why = detail::CheckPng(c.bytes, "f.png", kLimit).Message();
    if (c.refusal.empty()) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(SdlDecodes(c.bytes, true), (std::pair<int, int>(5, 3)));
    } else {
      // A prefix is compared, so a refusal in the table may leave out a changing tail.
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
  // The most that may come out is 52 + 65536 = 65588 bytes, which passes; 65589 is refused. The
  // run-on of 8 GiB gets the same text as the single extra byte, since the message gives the bound
  // and not the full length. The ULL keeps 8 << 30 from overflowing a 32-bit int.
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
    // Whole messages are compared here, and an empty refusal stands for a file that passes.
    EXPECT_EQ(detail::CheckPng(c.bytes, "f.png", kLimit).Message(), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(SdlDecodes(c.bytes, true), (std::pair<int, int>(4, 4)));
    }
  }
}

TEST(NoWindowPngCheckTest, WithoutATextureLimitOnlyTheBudgetBoundsTheSize) {
  // An empty limit turns off the texture rule, so a size that elsewhere gets the texture message
  // is refused by the pixel budget.
  EXPECT_NE(
      detail::CheckPng(PngClaiming(65535, 65535), "f.png", {}).Message().find("16777216 pixels"),
      std::string::npos);
  // 20000x10 is 200000 pixels, well within the budget. Its ten rows of 80001 bytes need at least
  // 776 bytes of data and it has 1000, so the check gets as far as inflating and fails on the
  // filler.
  EXPECT_EQ(
      detail::CheckPng(PngClaiming(20000, 10, 1000), "f.png", {}).Message().rfind(kNoStream, 0),
      0u);
  EXPECT_NE(detail::CheckPng(PngClaiming(20000, 10, 1000), "f.png", kLimit).Message(), "");
}

}  // namespace
