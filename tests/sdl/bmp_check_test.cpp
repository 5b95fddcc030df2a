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

#include "sdl/bmp_check.hpp"
#include "support/bmp_fixtures.hpp"

namespace {

namespace detail = sapling::sdl::detail;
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

const std::string kOverBudget = " pixels (64 MiB) an image may decode to";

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
       "..." + kOverBudget},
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
      // Complete, but decoding to more than the budget: 4 MiB of 1-bit pixels.
      {"8192x4097 1-bit, complete", Bmp({8192, 4097, 1, 0, 1024ULL * 4097}),
       "...8192x4097, more than the 16777216" + kOverBudget},
      {"4096x4096 1-bit, complete", Bmp({4096, 4096, 1, 0, 512ULL * 4096}), ""},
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
    const std::string why = detail::CheckBmp(c.bytes, "f.bmp", kLimit);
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
  EXPECT_EQ(detail::CheckBmp(Rle(Rle(4096, 4096, 8)), "f.bmp", {}), "");
  EXPECT_NE(detail::CheckBmp(Rle(Rle(40000, 40000, 8)), "f.bmp", {}).find("16777216 pixels"),
            std::string::npos);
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
              shape.colours = 0;
            }
            const Bytes bytes = Bmp(shape);
            const bool sdl = SdlLoads(bytes);
            const std::string why = detail::CheckBmp(bytes, "f.bmp", kLimit);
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
    EXPECT_EQ(detail::ReadBmpFile(Path(name), got), "");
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
    EXPECT_EQ(detail::ReadBmpFile(Path(c.name), got),
              "'" + Path(c.name) + "' is " + c.what + ", not a regular file");
    EXPECT_TRUE(got.empty());
  }
}

TEST_F(NoWindowBmpReadTest, RefusesMissingEmptyAndOversizedFiles) {
  Bytes got;
  EXPECT_EQ(detail::ReadBmpFile(Path("none.bmp"), got),
            "could not open '" + Path("none.bmp") + "': " + std::strerror(ENOENT));
  std::ofstream(Path("empty.bmp")).close();
  EXPECT_EQ(detail::ReadBmpFile(Path("empty.bmp"), got), "'" + Path("empty.bmp") + "' is empty");

  // Sparse files: the limit itself is read, one byte more is refused unread.
  const auto limit = static_cast<std::uintmax_t>(detail::kMaxBmpFileBytes);
  std::ofstream(Path("limit.bmp")).close();
  fs::resize_file(Path("limit.bmp"), limit);
  EXPECT_EQ(detail::ReadBmpFile(Path("limit.bmp"), got), "");
  EXPECT_EQ(got.size(), limit);
  std::ofstream(Path("big.bmp")).close();
  fs::resize_file(Path("big.bmp"), limit + 1);
  EXPECT_EQ(detail::ReadBmpFile(Path("big.bmp"), got),
            "'" + Path("big.bmp") + "' holds " + std::to_string(limit + 1) +
                " bytes, more than the " + std::to_string(limit) + " a bitmap may have");
  EXPECT_TRUE(got.empty());
}

}  // namespace
