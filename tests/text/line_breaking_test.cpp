// Line breaking on its own, over a shaper whose widths are known: every
// byte 8 pixels wide, and optionally a byte before a space kerned to 4, as
// the paragraph's one shaping sees it but a line shaped alone does not.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/line_breaking.hpp"

namespace {

using sapling::text::detail::BreakLines;
using sapling::text::detail::LineShaper;
using sapling::text::detail::ShapedGlyph;
using sapling::text::detail::ShapedLines;

constexpr long kAdvance = 8L * 64;  // 26.6
constexpr long kKerned = 4L * 64;

class FixedShaper final : public LineShaper {
 public:
  explicit FixedShaper(bool kernBeforeSpace) : kern(kernBeforeSpace) {}

  long ShapeRange(std::string_view text, std::size_t from, std::size_t to,
                  std::vector<ShapedGlyph>& glyphs) override {
    long x = 0;
    for (std::size_t i = from; i < to; ++i) {
      glyphs.push_back({static_cast<unsigned char>(text[i]), x, 0});
      x += advance(text, i, to);
    }
    return x;
  }

  void SumAdvances(std::string_view text, std::size_t from, std::size_t to,
                   std::vector<long>& advances) override {
    ++paragraphsShaped;
    advances.assign(to - from + 1, 0);
    for (std::size_t i = from; i < to; ++i) {
      advances[i - from + 1] = advances[i - from] + advance(text, i, to);
    }
  }

  int paragraphsShaped = 0;

 private:
  // Kerning reaches the next byte only when it is shaped with it.
  [[nodiscard]] long advance(std::string_view text, std::size_t i, std::size_t to) const {
    return kern && i + 1 < to && text[i + 1] == ' ' ? kKerned : kAdvance;
  }

  bool kern;
};

// The lines as the text they hold, each checked against the glyphs kept.
std::vector<std::string> LinesOf(std::string_view text, const ShapedLines& shaped) {
  std::vector<std::string> lines;
  std::size_t next = 0;
  for (const auto& line : shaped.Lines) {
    EXPECT_EQ(line.first, next);  // lines follow one another in the glyph list
    next = line.first + line.count;
    std::string s;
    for (std::size_t i = line.first; i < line.first + line.count; ++i) {
      s += static_cast<char>(shaped.Glyphs[i].id);
    }
    lines.push_back(s);
  }
  EXPECT_EQ(next, shaped.Glyphs.size());
  static_cast<void>(text);
  return lines;
}

struct BreakCase {
  const char* name;
  std::string text;
  double wrap;  // whole pixels; 0: none
  bool kern;
  std::vector<std::string> lines;
};

class LineBreakingTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakingTest, BreaksWhereTheLineIsFull) {
  const BreakCase& c = GetParam();
  FixedShaper shaper(c.kern);
  ShapedLines shaped;
  BreakLines(shaper, c.text, c.wrap, shaped);
  EXPECT_EQ(LinesOf(c.text, shaped), c.lines);
  for (const auto& line : shaped.Lines) {
    if (c.wrap > 0 && line.count > 1) {
      EXPECT_LE(line.penEnd, static_cast<long>(c.wrap) * 64) << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineBreakingTest,
    ::testing::Values(
        BreakCase{"NoWrapOnlyNewlines", "aa bb\ncc\n", 0, false, {"aa bb", "cc", ""}},
        BreakCase{"EmptyText", "", 40, false, {""}},
        BreakCase{"WordsToTheWidth", "aa bb cc", 40, false, {"aa bb", "cc"}},
        BreakCase{"ExactlyFullFits", "aaaa bbbb", 32, false, {"aaaa", "bbbb"}},
        BreakCase{"SpacesEatenAtTheBreak", "aa     bb", 16, false, {"aa", "bb"}},
        BreakCase{"EmptyParagraphKept", "aa\n\nbb", 16, false, {"aa", "", "bb"}},
        BreakCase{"LongWordBetweenLetters", "aaaaaaa", 24, false, {"aaa", "aaa", "a"}},
        BreakCase{"NarrowerThanALetter", "ab", 3, false, {"a", "b"}},
        BreakCase{"CodePointsStayWhole",
                  "\xc3\xa9\xc3\xa9\xc3\xa9",
                  20,
                  false,
                  {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"}},
        // The paragraph kerns "aa bb" to 32 pixels; shaped alone it is 36.
        BreakCase{"KernedToFitStillFitsAlone", "aa bb cc", 36, true, {"aa bb", "cc"}},
        BreakCase{"AWordFewerWhenWiderAlone", "aa bb cc", 34, true, {"aa", "bb", "cc"}},
        // "aa bb cc" is 52 pixels kerned, 56 alone: the line keeps two words.
        BreakCase{"OnlyTheLastWordGoes", "aa bb cc dd", 54, true, {"aa bb", "cc dd"}}),
    [](const ::testing::TestParamInfo<BreakCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(LineBreakingTest, EachParagraphIsShapedOnceForItsBreaks) {
  FixedShaper shaper(false);
  ShapedLines shaped;
  std::string text;
  for (int k = 0; k < 200; ++k) {
    text += "word ";
  }
  BreakLines(shaper, text + "\n" + text, 40, shaped);
  EXPECT_EQ(shaper.paragraphsShaped, 2);
  EXPECT_EQ(shaped.Lines.size(), 400U);
  // Laid out again into the same lists, nothing is left of the first.
  BreakLines(shaper, "one", 0, shaped);
  EXPECT_EQ(LinesOf("one", shaped), std::vector<std::string>{"one"});
}

}  // namespace
