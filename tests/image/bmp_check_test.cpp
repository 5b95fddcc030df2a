// The bitmap loader's own checks, as pure functions over bytes (and, for the
// reader, files in a scratch directory). No window: SDL is only asked to load
// the same bytes from memory, to hold the check to what SDL really reads.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "image/bmp_check.hpp"
#include "support/bmp_fixtures.hpp"

namespace {

namespace detail = sapling::image::detail;
namespace fs = std::filesystem;

using testing_support::Bmp;
using testing_support::Bytes;
using testing_support::Rle;
using testing_support::SdlLoads;
using testing_support::Shape;

Bytes Prefix(Bytes bytes, std::size_t n) {
  bytes.resize(n);
  return bytes;
}

constexpr detail::TextureLimit kLimit{16384, 16384};

std::string Truncated(std::uint64_t promised, std::uint64_t holds) {
  return "'f.bmp' is truncated: its header promises " + std::to_string(promised) +
         " bytes, the file holds " + std::to_string(holds);
}

const std::string kOverBudget = " pixels (64 MiB) a run-length coded image may decode to";

std::string HeaderCut(std::uint64_t takes, std::uint64_t holds) {
  return "'f.bmp' is truncated: its header takes " + std::to_string(takes) +
         " bytes, the file holds " + std::to_string(holds);
}

// A header claiming w x h at `bpp` bits, in an info header of `info` bytes,
// with no pixels.
Bytes Header(std::uint32_t info, std::int64_t w, std::int64_t h, int bpp,
             std::uint32_t compression = 0) {
  Shape s{w, h, bpp, compression, 0};
  s.info = info;
  s.colors = 0;
  return Bmp(s);
}

// ---------------------------------------------------------------------------
// The header check, case by case.

TEST(NoWindowBmpCheckTest, RefusesWhatPromisesMoreThanItHoldsAndAcceptsWhatSdlReads) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string refusal;  // "" when accepted; else the whole text, or its end after "..."
  };
  const Case cases[] = {
      // Rows of fewer than 8 bits a pixel: the last one needs no padding.
      {"9x1 1-bit, 2 pixel bytes", Bmp({9, 1, 1, 0, 2}), ""},
      {"9x2 1-bit, 4 + 2 pixel bytes", Bmp({9, 2, 1, 0, 6}), ""},
      {"3x1 4-bit, 2 pixel bytes", Bmp({3, 1, 4, 0, 2}), ""},
      {"9x-2 1-bit top-down, 4 + 2 pixel bytes", Bmp({9, -2, 1, 0, 6}), ""},
      {"5x1 2-bit, 2 pixel bytes", Bmp({5, 1, 2, 0, 2}), ""},
      {"9x1 1-bit, 1 pixel byte", Bmp({9, 1, 1, 0, 1}), Truncated(62 + 2, 62 + 1)},
      {"9x2 1-bit, 5 pixel bytes", Bmp({9, 2, 1, 0, 5}), Truncated(62 + 6, 62 + 5)},
      {"3x1 4-bit, 1 pixel byte", Bmp({3, 1, 4, 0, 1}), Truncated(118 + 2, 118 + 1)},
      {"core header 9x1 1-bit, 2 pixel bytes", Bmp({9, 1, 1, 0, 2, true}), ""},
      // 8 bits and more: every row padded, the last one too.
      {"5x1 8-bit, 8 pixel bytes", Bmp({5, 1, 8, 0, 8}), ""},
      {"5x1 8-bit, 5 pixel bytes", Bmp({5, 1, 8, 0, 5}), Truncated(1078 + 8, 1078 + 5)},
      {"3x1 24-bit, 12 pixel bytes", Bmp({3, 1, 24, 0, 12}), ""},
      {"3x1 24-bit, 9 pixel bytes", Bmp({3, 1, 24, 0, 9}), Truncated(54 + 12, 54 + 9)},
      {"3x2 32-bit bitfields, 24 pixel bytes", Bmp({3, 2, 32, 3, 24}), ""},
      {"pixels past the end", Bmp({1, 1, 24, 0, 4, false, -1, 4000}), Truncated(4004, 58)},
      {"pixel offset 0", Bmp({1, 1, 24, 0, 4, false, -1, 0}), ""},
      // Headers promising far more than they hold.
      {"54 bytes, 16384x16384x32", Bmp({16384, 16384, 32, 0, 0}),
       Truncated(54 + 16384ULL * 16384 * 4, 54)},
      {"26-byte core header, 16384x16384x24", Bmp({16384, 16384, 24, 0, 0, true, 0}),
       Truncated(26 + 16384ULL * 16384 * 3, 26)},
      {"INT32_MAX x INT32_MIN x 32",
       Bmp({std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(), 32,
            0, 0}),
       Truncated(54 + 4ULL * 2147483647ULL * 2147483648ULL, 54)},
      {"INT32_MAX x INT32_MIN x 65535: past 2^64 bytes",
       Bmp({std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min(),
            65535, 0, 0}),
       "'f.bmp' is 2147483647x2147483648 at 65535 bits a pixel, more than any file can hold"},
      // Headers cut inside the fields SDL reads before it allocates: it reads
      // the missing bytes as zeros and sizes the surface from the rest.
      {"core header cut in its bit count (25 bytes), 65535x65535x32",
       Prefix(Header(12, 65535, 65535, 32), 25), HeaderCut(26, 25)},
      {"core header cut in its bit count (25 bytes), 16384x16384x32",
       Prefix(Header(12, 16384, 16384, 32), 25), HeaderCut(26, 25)},
      {"info header cut in its bit count (29 bytes)", Prefix(Header(40, 16384, 16384, 32), 29),
       HeaderCut(54, 29)},
      {"info header cut after its bit count (30 bytes)", Prefix(Header(40, 16384, 16384, 32), 30),
       HeaderCut(54, 30)},
      {"info header cut in its compression (33 bytes)", Prefix(Header(40, 16384, 16384, 32), 33),
       HeaderCut(54, 33)},
      {"V5 header, bit fields, cut at 31 bytes", Prefix(Header(124, 16384, 16384, 32, 3), 31),
       HeaderCut(70, 31)},
      {"info header cut before its masks (bit fields, 60 bytes)",
       Prefix(Header(40, 4, 4, 16, 3), 60), HeaderCut(66, 60)},
      {"V3 header cut in its alpha mask (68 bytes)", Prefix(Header(56, 4, 4, 32, 3), 68),
       HeaderCut(70, 68)},
      {"64-byte header: no masks, 54 bytes are all SDL reads first",
       Prefix(Header(64, 16384, 16384, 32), 54), Truncated(78 + 16384ULL * 16384 * 4, 54)},
      // Cut where SDL refuses by itself before allocating: its words stand.
      {"core header cut before its bit count (24 bytes)", Prefix(Header(12, 16384, 16384, 32), 24),
       ""},
      {"info header cut before its bit count (28 bytes)", Prefix(Header(40, 16384, 16384, 32), 28),
       ""},
      {"info header cut in its height (23 bytes)", Prefix(Header(40, 16384, 16384, 32), 23), ""},
      {"16-byte header", Header(16, 16384, 16384, 32), ""},
      // Compressions SDL reads as plain pixels instead of decoding them.
      {"compression 4", Bmp({16384, 16384, 32, 4, 0}),
       "'f.bmp' uses compression 4, which SDL does not decode"},
      {"compression 5", Bmp({16384, 16384, 32, 5, 0}),
       "...compression 5, which SDL does not decode"},
      {"compression 6", Bmp({2, 1, 32, 6, 8}), "...compression 6, which SDL does not decode"},
      {"compression 7", Bmp({16384, 16384, 32, 7, 0}),
       "...compression 7, which SDL does not decode"},
      {"compression 4294967295", Bmp({1, 1, 24, 0xFFFFFFFF, 4}),
       "...compression 4294967295, which SDL does not decode"},
      // Run-length coded: only the texture limit and the budget bound them.
      {"RLE8 40000x40000", Rle(Rle(40000, 40000, 8)),
       "'f.bmp' is 40000x40000, larger than the renderer's largest texture (16384x16384)"},
      {"RLE8 16384x16384", Rle(Rle(16384, 16384, 8)),
       "'f.bmp' is 16384x16384, more than the 16777216" + kOverBudget},
      {"RLE4 16384x16384", Rle(Rle(16384, 16384, 4)),
       "...16384x16384, more than the 16777216" + kOverBudget},
      {"RLE8 4097x4096", Rle(Rle(4097, 4096, 8)),
       "...4097x4096, more than the 16777216" + kOverBudget},
      {"RLE8 4096x4096", Rle(Rle(4096, 4096, 8)), ""},
      {"RLE4 16384x1024, exactly the budget", Rle(Rle(16384, 1024, 4)), ""},
      // Uncompressed and complete: the file holds what it decodes to, so only
      // the texture limit bounds it.
      {"5000x3400 24-bit, complete", Bmp({5000, 3400, 24, 0, 15000ULL * 3400}), ""},
      {"8192x4097 1-bit, complete", Bmp({8192, 4097, 1, 0, 1024ULL * 4097}), ""},
      {"16384x16384 1-bit, complete", Bmp({16384, 16384, 1, 0, 2048ULL * 16384}), ""},
      // Past the texture limit, small enough for SDL to say so itself ...
      {"16385x16 24-bit, complete", Bmp({16385, 16, 24, 0, 49156ULL * 16}), ""},
      // ... and too large to decode only to be refused.
      {"16385x4096 1-bit, complete", Bmp({16385, 4096, 1, 0, 2052ULL * 4096}),
       "'f.bmp' is 16385x4096, larger than the renderer's largest texture (16384x16384)"},
      {"4096x16385 8-bit, complete", Bmp({4096, 16385, 8, 0, 4096ULL * 16385}),
       "'f.bmp' is 4096x16385, larger than the renderer's largest texture (16384x16384)"},
      // Not for the check to judge: SDL refuses these before allocating.
      {"empty", {}, ""},
      {"not a BMP", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"header cut at 16 bytes", Prefix(Bmp({4, 4, 24, 0, 64}), 16), ""},
      {"zero width", Bmp({0, 4, 24, 0, 0}), ""},
      {"negative width", Bmp({-160, 4, 24, 0, 0}), ""},
      {"zero height", Bmp({4, 0, 24, 0, 0}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = detail::CheckBmp(c.bytes, "f.bmp", kLimit).Message();
    if (c.refusal.rfind("...", 0) == 0) {
      const std::string tail = c.refusal.substr(3);
      ASSERT_GE(why.size(), tail.size()) << why;
      EXPECT_EQ(why.substr(why.size() - tail.size()), tail) << why;
    } else {
      EXPECT_EQ(why, c.refusal);
    }
  }
}

TEST(NoWindowBmpCheckTest, WithoutATextureLimitOnlyTheBudgetBoundsRunLengthImages) {
  EXPECT_EQ(detail::CheckBmp(Rle(Rle(4096, 4096, 8)), "f.bmp", {}).Message(), "");
  EXPECT_NE(
      detail::CheckBmp(Rle(Rle(40000, 40000, 8)), "f.bmp", {}).Message().find("16777216 pixels"),
      std::string::npos);
}

TEST(NoWindowBmpCheckTest, UncompressedImagesFollowTheRenderersLimitOrTheAssumedOne) {
  const Bytes wide = Bmp({20000, 4096, 1, 0, 2500ULL * 4096});  // 80 Mi pixels from 10 MiB
  EXPECT_EQ(detail::CheckBmp(wide, "f.bmp", {}).Message(),
            "'f.bmp' is 20000x4096, larger than the 16384x16384 a texture may have");
  EXPECT_EQ(detail::CheckBmp(wide, "f.bmp", {32768, 32768}).Message(), "");
  EXPECT_EQ(detail::CheckBmp(wide, "f.bmp", {8192, 8192}).Message(),
            "'f.bmp' is 20000x4096, larger than the renderer's largest texture (8192x8192)");
}

TEST(NoWindowBmpCheckTest, TheFileCapIsWhatTheLargestTextureNeedsAtFourBytesAPixel) {
  constexpr std::uint64_t kSlack = 1 << 20;
  EXPECT_EQ(detail::MaxBmpFileBytes({}), 16384ULL * 16384 * 4 + kSlack);
  EXPECT_EQ(detail::MaxBmpFileBytes({}), detail::kMaxBmpFileBytes);
  EXPECT_EQ(detail::MaxBmpFileBytes({8192, 4096}), 8192ULL * 4096 * 4 + kSlack);
  EXPECT_EQ(detail::MaxBmpFileBytes({0, 4096}), detail::kMaxBmpFileBytes);
  // Past what SDL can read from memory, the cap stops there.
  EXPECT_EQ(detail::MaxBmpFileBytes({32768, 32768}), 0x7FFFFFFFULL);
  // The honest file the old cap refused, and the largest a 16384 texture takes.
  EXPECT_GT(detail::MaxBmpFileBytes({16384, 16384}), 54ULL + 15000ULL * 3400);
  EXPECT_GE(detail::MaxBmpFileBytes({16384, 16384}), 138ULL + 16384ULL * 16384 * 4);
}

// Every header kind, cut at every length, at the claims that matter: SDL is
// run on each cut with no allocation allowed past 1 MiB. Whatever the check
// lets through, SDL loads or refuses without asking for more; whatever the
// check refuses, SDL would not have refused before allocating (so no line of
// SDL's own is hidden) nor loaded.
TEST(NoWindowBmpCheckTest, EveryCutOfEveryHeaderAgreesWithSdl) {
  constexpr std::size_t kCeiling = 1 << 20;
  struct Claim {
    const char* what;
    Shape shape;
  };
  const Claim claims[] = {
      {"16384x16384x32", {16384, 16384, 32, 0, 0, false, 0}},
      {"65535x65535x32", {65535, 65535, 32, 0, 0, false, 0}},
      {"16384x-16384x24", {16384, -16384, 24, 0, 0, false, 0}},
      {"16384x16384x32 bit fields", {16384, 16384, 32, 3, 0, false, 0}},
      {"16384x16384x16 bit fields", {16384, 16384, 16, 3, 0, false, 0}},
      {"16384x16384x8", {16384, 16384, 8, 0, 0}},
      {"16384x16384x1", {16384, 16384, 1, 0, 0}},
      {"16384x16384 RLE8", {16384, 16384, 8, 1, 2, false, 0}},
      {"2x2x24 complete", {2, 2, 24, 0, 16}},
      {"3x2x1 complete", {3, 2, 1, 0, 8}},
      {"2x1x16 bit fields complete", {2, 1, 16, 3, 4}},
  };
  const std::vector<std::string> beforeAllocating = {
      "File is not a Windows BMP file", "BMP file with bad dimensions", "-bpp BMP images are"};
  int accepted = 0;
  int refused = 0;
  for (const std::uint32_t info : {12U, 16U, 40U, 52U, 56U, 64U, 108U, 124U}) {
    for (const Claim& claim : claims) {
      Shape shape = claim.shape;
      shape.info = info;
      if (info == 12 && (shape.height < 0 || shape.compression != 0)) {
        continue;  // the core header has unsigned sizes and no compression
      }
      if (info == 12 && shape.bpp > 8) {
        shape.colors = 0;
      }
      const Bytes whole = shape.compression == 1 ? Rle(shape) : Bmp(shape);
      for (std::size_t n = 0; n <= whole.size(); ++n) {
        const Bytes cut = Prefix(whole, n);
        const std::string why = detail::CheckBmp(cut, "f.bmp", kLimit).Message();
        const testing_support::SdlOutcome sdl = testing_support::SdlLoadWithin(cut, kCeiling);
        const std::string where =
            std::to_string(info) + "-byte header, " + claim.what + ", cut at " + std::to_string(n) +
            " of " + std::to_string(whole.size()) + ": SDL " +
            (sdl.loaded ? "loads it" : "says '" + sdl.error + "'") + " (largest request " +
            std::to_string(sdl.largest) + "), the check says '" + why + "'";
        if (why.empty()) {
          ++accepted;
          ASSERT_FALSE(sdl.refusedLarge) << where;
        } else {
          ++refused;
          ASSERT_FALSE(sdl.loaded) << where;
          for (const std::string& early : beforeAllocating) {
            ASSERT_EQ(sdl.error.find(early), std::string::npos) << where;
          }
        }
      }
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

// Every small uncompressed file, one byte at a time from no pixels to more
// than a whole image: the check accepts exactly what SDL loads from the same
// bytes. (Files SDL loads past the limits never come up at these sizes.)
TEST(NoWindowBmpCheckTest, AcceptsExactlyTheSmallFilesSdlLoads) {
  int files = 0;
  int loaded = 0;
  for (const bool core : {false, true}) {
    for (const int bpp : {1, 2, 4, 8, 16, 24, 32}) {
      for (std::int64_t w = 1; w <= 9; ++w) {
        for (const std::int64_t h : {1, 2, 3, -2}) {
          if (core && h < 0) {
            continue;  // the core header's sizes are unsigned
          }
          const std::uint64_t row = (static_cast<std::uint64_t>(w) * bpp + 31) / 32 * 4;
          const std::uint64_t whole = row * static_cast<std::uint64_t>(h < 0 ? -h : h);
          for (std::uint64_t k = 0; k <= whole + 4; ++k) {
            Shape shape{w, h, bpp, 0, k, core};
            if (core && bpp > 8) {
              shape.colors = 0;
            }
            const Bytes bytes = Bmp(shape);
            const bool sdl = SdlLoads(bytes);
            const std::string why = detail::CheckBmp(bytes, "f.bmp", kLimit).Message();
            ++files;
            loaded += sdl ? 1 : 0;
            ASSERT_EQ(why.empty(), sdl)
                << (core ? "core " : "") << w << "x" << h << " at " << bpp << " bits with " << k
                << " pixel bytes: SDL "
                << (sdl ? "loads it" : "refuses it: " + std::string(SDL_GetError()))
                << ", the check says '" << why << "'";
          }
        }
      }
    }
  }
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, files);
}

// ---------------------------------------------------------------------------
// Reading the file.

class NoWindowBmpReadTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sapling-bmpread-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string Path(const char* name) const { return (dir / name).string(); }

  fs::path dir;
};

TEST_F(NoWindowBmpReadTest, ReadsARegularFileWhole) {
  const Bytes content = Bmp({33, 7, 24, 0, std::size_t{100} * 7});
  {
    std::ofstream out(Path("a.bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
  }
  fs::create_symlink(Path("a.bmp"), Path("link.bmp"));
  for (const char* name : {"a.bmp", "link.bmp"}) {
    SCOPED_TRACE(name);
    Bytes got = {1, 2, 3};
    EXPECT_EQ(detail::ReadBmpFile(Path(name), got).Message(), "");
    EXPECT_EQ(got, content);
  }
}

TEST_F(NoWindowBmpReadTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  // Opening a FIFO for reading would wait for a writer for good.
  ASSERT_EQ(::mkfifo(Path("fifo.bmp").c_str(), 0600), 0) << std::strerror(errno);
  fs::create_directory(Path("dir.bmp"));
  fs::create_symlink("/dev/zero", Path("zero.bmp"));  // reading it never ends
  fs::create_symlink(Path("fifo.bmp"), Path("to-fifo.bmp"));
  struct Case {
    const char* name;
    const char* what;
  };
  for (const Case& c :
       {Case{"fifo.bmp", "a named pipe"}, Case{"dir.bmp", "a directory"},
        Case{"zero.bmp", "a character device"}, Case{"to-fifo.bmp", "a named pipe"}}) {
    SCOPED_TRACE(c.name);
    Bytes got;
    EXPECT_EQ(detail::ReadBmpFile(Path(c.name), got).Message(),
              "'" + Path(c.name) + "' is " + c.what + ", not a regular file");
    EXPECT_TRUE(got.empty());
  }
}

TEST_F(NoWindowBmpReadTest, RefusesMissingEmptyAndOversizedFiles) {
  Bytes got;
  EXPECT_EQ(detail::ReadBmpFile(Path("none.bmp"), got).Message(),
            "could not open '" + Path("none.bmp") + "': " + std::strerror(ENOENT));
  std::ofstream(Path("empty.bmp")).close();
  EXPECT_EQ(detail::ReadBmpFile(Path("empty.bmp"), got).Message(),
            "'" + Path("empty.bmp") + "' is empty");

  // Sparse files: the limit itself is read, one byte more is refused unread.
  const std::uintmax_t limit = 3 << 20;
  std::ofstream(Path("limit.bmp")).close();
  fs::resize_file(Path("limit.bmp"), limit);
  EXPECT_EQ(detail::ReadBmpFile(Path("limit.bmp"), got, limit).Message(), "");
  EXPECT_EQ(got.size(), limit);
  std::ofstream(Path("big.bmp")).close();
  fs::resize_file(Path("big.bmp"), limit + 1);
  EXPECT_EQ(detail::ReadBmpFile(Path("big.bmp"), got, limit).Message(),
            "'" + Path("big.bmp") + "' holds " + std::to_string(limit + 1) +
                " bytes, more than the " + std::to_string(limit) + " a bitmap may have");
  EXPECT_TRUE(got.empty());
  // Without a cap of its own, the one for the assumed largest texture.
  fs::resize_file(Path("big.bmp"), detail::kMaxBmpFileBytes + 1);
  EXPECT_EQ(detail::ReadBmpFile(Path("big.bmp"), got).Message(),
            "'" + Path("big.bmp") + "' holds " + std::to_string(detail::kMaxBmpFileBytes + 1) +
                " bytes, more than the " + std::to_string(detail::kMaxBmpFileBytes) +
                " a bitmap may have");
}

}  // namespace
