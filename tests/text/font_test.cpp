// Fonts without a window: loading and refusing files, and layout (lines,
// alignment, sizes, scripts).

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "font_fixture.hpp"
#include "sapling/core/error.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/text/font.hpp"
#include "support/recording_renderer.hpp"
#include "support/scene_log_lines.hpp"

namespace {

using namespace sapling;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using text_test::FontTest;
using text_test::kFontPath;
using text_test::QuadRecorder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---------------------------------------------------------------------------
// Files that are not fonts.

class BadFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sapling_font_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    good = ReadAll(kFontPath);
    ASSERT_GT(good.size(), 100000U);
  }
  void TearDown() override { static_cast<void>(std::system(("rm -rf '" + dir + "'").c_str())); }
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Loads `path`: refused with exactly one line, which is returned.
  std::string Refused(const std::string& path) {
    testing::internal::CaptureStderr();
    const auto loaded = text::NewFont(path);
    const auto lines = testing_support::LogMessages(testing::internal::GetCapturedStderr());
    EXPECT_EQ(loaded, nullptr) << path;
    EXPECT_EQ(lines.size(), 1U) << path;
    return lines.empty() ? std::string() : lines.front();
  }
  std::string dir;
  std::string good;
};

TEST_F(BadFontTest, EachRefusalIsOneLineSayingWhy) {
  const std::string bmp = "BM" + std::string(60, '\0');
  ASSERT_EQ(mkdir((dir + "/a_directory").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir + "/a_fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string says;
  };
  const std::vector<Case> cases = {
      {dir + "/missing.ttf", "could not open '" + dir + "/missing.ttf': No such file or directory"},
      {Write("empty.ttf", ""), "is empty"},
      {dir + "/a_directory", "is a directory, not a regular file"},
      {dir + "/a_fifo", "is a named pipe, not a regular file"},
      {Write("text.ttf", "this is not a font at all\n"), "is not a font"},
      {Write("image.ttf", bmp), "is not a font"},
      {Write("three.ttf", good.substr(0, 3)), "cut short"},
  };
  for (const Case& c : cases) {
    const std::string line = Refused(c.path);
    EXPECT_THAT(line, StartsWith("Failed to load font: ")) << c.path;
    EXPECT_THAT(line, HasSubstr(c.says)) << c.path;
  }
}

TEST_F(BadFontTest, CutShortAnywhereIsRefused) {
  // The header, the table directory byte by byte, then across the tables.
  std::set<std::size_t> cuts;
  for (std::size_t i = 1; i < 400; ++i) {
    cuts.insert(i);
  }
  for (std::size_t at = 400; at < good.size(); at += good.size() / 97) {
    cuts.insert(at);
  }
  cuts.insert(good.size() - 1);
  for (const std::size_t cut : cuts) {
    const std::string line = Refused(Write("cut.ttf", good.substr(0, cut)));
    EXPECT_THAT(line, StartsWith("Failed to load font: ")) << "cut at " << cut;
  }
}

TEST_F(BadFontTest, TablesClaimingMoreThanTheFileAreRefused) {
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    std::string bytes = good;
    for (int k = 0; k < 4; ++k) {
      bytes[at + k] = static_cast<char>((value >> (24 - 8 * k)) & 0xFFU);
    }
    return bytes;
  };
  // The first table's length, then its offset, then a table count of 65535.
  EXPECT_THAT(Refused(Write("long.ttf", patched(12 + 12, 0xFFFFFFF0U))), HasSubstr("past the end"));
  EXPECT_THAT(Refused(Write("far.ttf", patched(12 + 8, 0xFFFFFF00U))), HasSubstr("past the end"));
  std::string many = good;
  many[4] = many[5] = static_cast<char>(0xFF);
  EXPECT_THAT(Refused(Write("many.ttf", many)), HasSubstr("cut short"));
  // A collection claiming four billion fonts.
  std::string ttc = "ttcf" + std::string("\x00\x01\x00\x00\xFF\xFF\xFF\xFF", 8);
  EXPECT_THAT(Refused(Write("many.ttc", ttc)), HasSubstr("cut short"));
}

TEST_F(BadFontTest, ALabelWithoutAFontDrawsNothingAndSaysNoMore) {
  testing::internal::CaptureStderr();
  auto root = node::NewNode();
  auto label = node::NewLabel("Score: 10");
  label->Font = text::NewFont(dir + "/missing.ttf");
  root->AddChild(label);
  QuadRecorder recorder;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_FALSE(root->Draw(recorder));
  }
  EXPECT_EQ(testing_support::LogMessages(testing::internal::GetCapturedStderr()).size(), 1U);
  EXPECT_EQ(recorder.quadCalls, 0);
  EXPECT_EQ(label->Measure().X, 0);
}

// ---------------------------------------------------------------------------
// Layout.

// The lines of a layout: its quads grouped by the row their baseline
// sits on, each line's left edge and right edge.
struct LineSpan {
  double left;
  double right;
};
std::map<double, LineSpan> LinesOf(const text::TextLayout& layout) {
  std::map<double, LineSpan> lines;
  // Glyphs of one line share the row their tallest letter starts at within
  // a line's height: group by the line a quad's middle falls in.
  for (const auto& q : layout.Quads) {
    const double row =
        std::floor((q.Dest.Y + q.Dest.H / 2) / 19.0);  // DejaVu at 16: lines 19 apart
    auto [it, fresh] = lines.try_emplace(row, LineSpan{q.Dest.X, q.Dest.X + q.Dest.W});
    if (!fresh) {
      it->second.left = std::min(it->second.left, q.Dest.X);
      it->second.right = std::max(it->second.right, q.Dest.X + q.Dest.W);
    }
  }
  return lines;
}

struct WrapCase {
  const char* name;
  const char* text;
  double wrap;  // 0: none
  text::TextAlign align;
  std::vector<const char*> lines;  // as each should break
};

class WrapAlignTest : public FontTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WrapAlignTest, LinesBreakAndAlignAsMeasuredAlone) {
  const WrapCase& c = GetParam();
  text::TextOptions options;
  options.WrapWidth = c.wrap;
  options.Align = c.align;
  const text::TextLayout layout = Lay(c.text, options);
  const auto lines = LinesOf(layout);
  ASSERT_EQ(lines.size(), c.lines.size());
  // Each line where it would be if it were alone, shifted by the room its
  // alignment gives it across the box.
  const double box = c.wrap > 0 ? c.wrap : layout.Size.X;
  EXPECT_EQ(layout.Size.X, box);
  auto line = lines.begin();
  for (const char* expected : c.lines) {
    const text::TextLayout alone = Lay(expected);
    const auto aloneLines = LinesOf(alone);
    ASSERT_EQ(aloneLines.size(), 1U) << expected;
    const double room = std::max(0.0, box - alone.Size.X);
    const double shift = c.align == text::TextAlign::Center  ? std::floor(room / 2)
                         : c.align == text::TextAlign::Right ? std::floor(room)
                                                             : 0;
    EXPECT_EQ(line->second.left, aloneLines.begin()->second.left + shift) << expected;
    EXPECT_EQ(line->second.right, aloneLines.begin()->second.right + shift) << expected;
    if (c.wrap > 0 && std::string(expected).size() > 1) {  // one letter is drawn however wide
      EXPECT_LE(line->second.right, c.wrap) << expected;
    }
    ++line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrapAlignTest,
    ::testing::Values(
        WrapCase{"OneLine", "Score 100", 0, text::TextAlign::Left, {"Score 100"}},
        WrapCase{"Newlines", "one\ntwo\nthree", 0, text::TextAlign::Left, {"one", "two", "three"}},
        WrapCase{"NewlinesRight", "one\nthree", 0, text::TextAlign::Right, {"one", "three"}},
        WrapCase{"NewlinesCenter", "a\nwide line", 0, text::TextAlign::Center, {"a", "wide line"}},
        WrapCase{"WrapWords",
                 "the quick brown fox",
                 90,
                 text::TextAlign::Left,
                 {"the quick", "brown fox"}},
        WrapCase{"WrapWordsCenter",
                 "the quick brown fox",
                 90,
                 text::TextAlign::Center,
                 {"the quick", "brown fox"}},
        WrapCase{"WrapWordsRight",
                 "the quick brown fox",
                 90,
                 text::TextAlign::Right,
                 {"the quick", "brown fox"}},
        WrapCase{
            "SpacesEatenAtBreak", "aaaa     bbbb", 50, text::TextAlign::Right, {"aaaa", "bbbb"}},
        WrapCase{"LongWordBreaksInside",
                 "aaaaaaaaaa",
                 45,
                 text::TextAlign::Left,
                 {"aaaa", "aaaa", "aa"}},
        WrapCase{"NarrowerThanALetter", "WW", 3, text::TextAlign::Left, {"W", "W"}},
        WrapCase{"WrapAndNewline", "ab cd\nef", 30, text::TextAlign::Left, {"ab", "cd", "ef"}}),
    [](const ::testing::TestParamInfo<WrapCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST_F(FontTest, MeasureIsTheBoxThatHoldsEveryQuad) {
  text::TextOptions wrapped;
  wrapped.WrapWidth = 80;
  wrapped.LineSpacing = 1.5;
  for (const std::string s :
       {"Hello", "jump Qy", "a\nb\nc", "gggg yyyy jjjj pppp", "\xc3\x85ngstr\xc3\xb6m"}) {
    for (const double scale : {1.0, 2.0, 0.5}) {
      const text::TextLayout layout = Lay(s, wrapped, scale);
      const core::Vector2 box = font->Measure(s, wrapped, scale);
      EXPECT_DOUBLE_EQ(box.X * scale, layout.Size.X) << s;
      EXPECT_DOUBLE_EQ(box.Y * scale, layout.Size.Y) << s;
      ASSERT_FALSE(layout.Quads.empty()) << s;
      for (const auto& q : layout.Quads) {
        EXPECT_GE(q.Dest.X, 0) << s;
        EXPECT_GE(q.Dest.Y, 0) << s;
        EXPECT_LE(q.Dest.X + q.Dest.W, layout.Size.X + 1e-9) << s;
        EXPECT_LE(q.Dest.Y + q.Dest.H, layout.Size.Y + 1e-9) << s;
      }
    }
  }
}

TEST_F(FontTest, WrappingALongTextCostsAboutAsMuchAsLayingItOut) {
  // One word of 20,000 letters, and 20,000 bytes of short words: breaking
  // them into lines must not shape the rest of the paragraph once per line.
  std::string words;
  while (words.size() < 20000) {
    words += "lorem ipsum dolor sit amet ";
  }
  for (const std::string& s : {std::string(20000, 'x'), words}) {
    text::TextOptions wrapped;
    wrapped.WrapWidth = 300;
    const auto best = [&](const text::TextOptions& options) {
      double fastest = 1e9;
      text::TextLayout out;
      for (int k = 0; k < 3; ++k) {
        const auto start = std::chrono::steady_clock::now();
        font->Layout(s, options, 1, out);
        fastest = std::min(
            fastest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      return fastest;
    };
    const double plain = best({});
    const double lines = best(wrapped);
    // Linear: a few shapings of the text. Shaping the rest once per line
    // costs some hundred times more.
    EXPECT_LT(lines, 25 * plain) << s.substr(0, 10);
    const text::TextLayout layout = Lay(s, wrapped);
    EXPECT_GT(layout.Size.Y, 100 * 19.0);
    EXPECT_EQ(layout.Size.X, 300);
  }
}

TEST_F(FontTest, WrappingOneLongWordIsLinearInItsLength) {
  // A word far longer than a line, broken between its letters every few
  // letters: four times the letters must cost about four times the time,
  // measured in one run.
  text::TextOptions wrapped;
  wrapped.WrapWidth = 20;
  const auto fastest = [&](std::size_t letters) {
    const std::string word(letters, 'x');
    text::TextLayout out;
    double best = 1e9;
    for (int k = 0; k < 3; ++k) {
      const auto start = std::chrono::steady_clock::now();
      font->Layout(word, wrapped, 1, out);
      best = std::min(
          best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_GT(out.Size.Y, static_cast<double>(letters) / 4 * 19) << letters;
    return best;
  };
  const double small = fastest(10000);
  const double large = fastest(40000);
  EXPECT_LT(large, 6 * small) << small << " s for 10k letters, " << large << " s for 40k";
}

TEST_F(FontTest, LineSpacingSpreadsTheLines) {
  text::TextOptions one;
  text::TextOptions two;
  two.LineSpacing = 2;
  const core::Vector2 single = font->Measure("a", one);
  const core::Vector2 a = font->Measure("a\nb\nc", one);
  const core::Vector2 b = font->Measure("a\nb\nc", two);
  // Three lines: the line height plus two steps of the line skip.
  EXPECT_EQ(b.Y - single.Y, 2 * (a.Y - single.Y));
}

TEST_F(FontTest, ArabicIsJoined) {
  // Beh three times: joined it takes its initial, medial and final forms;
  // with zero-width non-joiners between, three isolated ones.
  const std::string joined = "\xd8\xa8\xd8\xa8\xd8\xa8";
  const std::string apart = "\xd8\xa8\xe2\x80\x8c\xd8\xa8\xe2\x80\x8c\xd8\xa8";
  std::set<std::pair<double, double>> joinedShapes;
  for (const auto& q : Lay(joined).Quads) {
    joinedShapes.insert({q.Source.W, q.Source.H});
  }
  std::set<std::pair<double, double>> apartShapes;
  const text::TextLayout isolated = Lay(apart);
  for (const auto& q : isolated.Quads) {
    apartShapes.insert({q.Source.W, q.Source.H});
  }
  EXPECT_EQ(isolated.Quads.size(), 3U);
  EXPECT_EQ(apartShapes.size(), 1U);
  EXPECT_GE(joinedShapes.size(), 2U);
  // Right to left: the first letter (initial form) is the rightmost.
  EXPECT_LT(font->Measure(joined, {}).X, font->Measure(apart, {}).X);
}

TEST_F(FontTest, MissingGlyphsDrawTheReplacementAndBadBytesDrawSomething) {
  // DejaVu Sans has no Han characters: its replacement box is drawn instead.
  EXPECT_EQ(Lay("\xe6\xbc\xa2").Quads.size(), 1U);
  // Not UTF-8 at all: a quad per bad byte, and nothing read beyond the text.
  EXPECT_EQ(Lay(std::string("\xff\xfe\xc3", 3)).Quads.size(), 3U);
  EXPECT_TRUE(Lay(std::string("a\0b", 3)).Quads.size() >= 2U);
}

TEST_F(FontTest, GlyphsAreRasterisedAtTheSizeShown) {
  text::TextOptions options;  // 16
  const text::TextLayout one = Lay("H", options, 1);
  const text::TextLayout two = Lay("H", options, 2);
  const text::TextLayout half = Lay("H", options, 1.5);
  for (const auto* layout : {&one, &two, &half}) {
    ASSERT_EQ(layout->Quads.size(), 1U);
    // A whole pixel size: the glyph image lands one texel to one pixel.
    EXPECT_EQ(layout->Quads[0].Dest.W, layout->Quads[0].Source.W);
    EXPECT_EQ(layout->Quads[0].Dest.H, layout->Quads[0].Source.H);
  }
  EXPECT_GT(two.Quads[0].Source.H, 1.8 * one.Quads[0].Source.H);
  EXPECT_EQ(font->GetStats().GlyphsRasterised, 3U);
  // 16 at 1.1 is 17.6 pixels: rasterised at 18, drawn at 17.6.
  const text::TextLayout odd = Lay("H", options, 1.1);
  EXPECT_NEAR(odd.Quads[0].Dest.H / odd.Quads[0].Source.H, 17.6 / 18, 1e-9);
  // Huge: rasterised at 256 pixels at most, scaled beyond.
  text::TextOptions huge;
  huge.Size = 2000;
  const text::TextLayout big = Lay("H", huge, 1);
  EXPECT_NEAR(big.Quads[0].Dest.H / big.Quads[0].Source.H, 2000.0 / 256, 1e-9);
  // Nothing to draw at a size or scale of nothing, or one that is not a number.
  for (const double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
    EXPECT_TRUE(Lay("H", options, scale).Quads.empty()) << scale;
  }
  text::TextOptions nan;
  nan.Size = NAN;
  EXPECT_TRUE(Lay("H", nan, 1).Quads.empty());
}

TEST_F(FontTest, PixelFontsHaveNoInBetweenCoverageAndScaleNearest) {
  text::TextOptions pixel;
  pixel.PixelFont = true;
  const text::TextLayout layout = Lay("Pixel", pixel, 3);
  ASSERT_FALSE(layout.Quads.empty());
  ASSERT_NE(layout.Atlas, nullptr);
  EXPECT_TRUE(layout.Atlas->Nearest);
  for (const auto& q : layout.Quads) {
    // Rasterised at its own size and scaled by the zoom.
    EXPECT_EQ(q.Dest.W, 3 * q.Source.W);
    for (int y = 0; y < static_cast<int>(q.Source.H); ++y) {
      for (int x = 0; x < static_cast<int>(q.Source.W); ++x) {
        const std::size_t at = ((static_cast<std::size_t>(q.Source.Y) + y) * layout.Atlas->Width +
                                static_cast<std::size_t>(q.Source.X) + x) *
                                   4 +
                               3;
        const int a = layout.Atlas->Pixels[at];
        EXPECT_TRUE(a == 0 || a == 255) << a;
      }
    }
  }
  EXPECT_FALSE(Lay("Pixel").Atlas->Nearest);
}

TEST_F(FontTest, TheDefaultFontShipsWithTheLibrary) {
  const auto shared = text::DefaultFont();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, text::DefaultFont());
  EXPECT_EQ(node::NewLabel("x")->Font, shared);
  EXPECT_GT(node::NewLabel("Default")->Measure().X, 0);
}

}  // namespace
