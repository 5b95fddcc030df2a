// The font file check on its own: what it says of table directories that
// reach past the file, byte for byte, and what it leaves to FreeType.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "text/font_check.hpp"

namespace {

using sapling::text::detail::CheckFontTables;

// Builds small font files in memory, big-endian as the format requires, and compares what
// CheckFontTables says of each with an exact sentence. Sfnt turns Table rows into a directory
// using Be32 and Be16, and each CheckCase row runs through the one parameterised test.
std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24U), static_cast<char>((v >> 16U) & 0xFFU),
          static_cast<char>((v >> 8U) & 0xFFU), static_cast<char>(v & 0xFFU)};
}
std::string Be16(std::uint32_t v) {
  return {static_cast<char>((v >> 8U) & 0xFFU), static_cast<char>(v & 0xFFU)};
}

// Sfnt writes these values unchecked, so a row may claim bytes beyond the file. The tag must be
// four bytes or later fields shift.
struct Table {
  std::string tag;
  std::uint32_t offset;
  std::uint32_t length;
};

// An sfnt directory (version 1.0) listing `tables`, padded to `size` bytes.
std::string Sfnt(const std::vector<Table>& tables, std::size_t size) {
  // The header takes 12 bytes and each record 16, so a one-table directory ends at 28, where most
  // cases start their table.
  std::string b = Be32(0x00010000U) + Be16(tables.size()) + std::string(6, '\0');
  for (const Table& t : tables) {
    b += t.tag + Be32(0) + Be32(t.offset) + Be32(t.length);
  }
  // Never shortens the directory; a truncated one has to be cut afterwards with substr.
  b.resize(std::max(b.size(), size), '\0');
  return b;
}

struct CheckCase {
  const char* name;
  std::string bytes;
  std::string says;  // empty: no error
};

class FontCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(FontCheckTest, SaysWhyATableDirectoryIsNotWhole) {
  const CheckCase& c = GetParam();
  const sapling::core::Error err = CheckFontTables(c.bytes);
  // Checked apart from the text, so an error with an empty message cannot pass as success.
  EXPECT_EQ(err.IsError(), !c.says.empty());
  EXPECT_EQ(err.Message(), c.says);
}

// A table at 28 of length 100 ends exactly at 128 and passes; 101 gives 129 and fails. 0xFFFFFFF0
// + 0x20 would wrap to 16 in 32 bits and look valid. In the last case the collection header adds
// 16 bytes to 28, making 44, yet the table end stays 99 because offsets count from the file's
// start.
INSTANTIATE_TEST_SUITE_P(
    Table, FontCheckTest,
    ::testing::Values(
        CheckCase{"Whole", Sfnt({{"glyf", 28, 50}}, 128), ""},
        CheckCase{"EndsAtTheLastByte", Sfnt({{"glyf", 28, 100}}, 128), ""},
        CheckCase{"NotSfntLeftToFreeType", "BM" + std::string(60, '\0'), ""},
        CheckCase{"Empty", "", "it is empty"},
        CheckCase{"ShorterThanATag", std::string("\x00\x01", 2), "it is cut short"},
        CheckCase{"NoTables", Sfnt({}, 12), "it lists no tables"},
        CheckCase{"DirectoryCutShort", Sfnt({{"glyf", 28, 1}}, 28).substr(0, 20),
                  "its table directory is cut short"},
        CheckCase{"TablePastTheEnd", Sfnt({{"glyf", 28, 101}}, 128),
                  "its 'glyf' table ends at byte 129, past the end of the file at 128"},
        CheckCase{"UnprintableTag", Sfnt({{std::string("\x01yf\x7f", 4), 28, 200}}, 128),
                  "its '?yf?' table ends at byte 228, past the end of the file at 128"},
        CheckCase{"OffsetsDoNotWrap", Sfnt({{"loca", 0xFFFFFFF0U, 0x20}}, 64),
                  "its 'loca' table ends at byte 4294967312, past the end of the file at 64"},
        CheckCase{"CollectionOfNone", "ttcf" + Be32(0x00010000U) + Be32(0),
                  "its collection header is cut short"},
        CheckCase{"CollectionHeaderCutShort", "ttcf" + Be32(0x00010000U),
                  "its collection header is cut short"},
        CheckCase{"CollectionFontOfNoKind",
                  "ttcf" + Be32(0x00010000U) + Be32(1) + Be32(16) + std::string(12, 'x'),
                  "a font in it is of no known kind"},
        CheckCase{"CollectionFontPastTheEnd",
                  "ttcf" + Be32(0x00010000U) + Be32(1) + Be32(16) + Sfnt({{"head", 0, 99}}, 28),
                  "its 'head' table ends at byte 99, past the end of the file at 44"}),
    [](const ::testing::TestParamInfo<CheckCase>& testCase) {
      // GoogleTest needs these names unique, using only letters, digits and underscores.
      return std::string(testCase.param.name);
    });

}  // namespace
