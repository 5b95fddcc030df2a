// Fonts, layout and labels in the tree, without a window: the tree draws
// into a renderer that records its quads.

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

#include "sapling/core/error.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/text/font.hpp"
#include "support/recording_renderer.hpp"
#include "support/scene_log_lines.hpp"

// Allocations through operator new are counted while `gCounting` is set.
#include "support/counting_new.hpp"
using counting_new::gAllocations;
using counting_new::gCounting;

// FreeType and HarfBuzz allocate with malloc, not operator new: counted too,
// through glibc's own entry points (not under AddressSanitizer, which owns
// malloc itself).
#include "support/live_heap.hpp"
#if !defined(SAPLING_TEST_ASAN)
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t n, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void* malloc(std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
  if (gCounting) {
    ++gAllocations;
  }
  return __libc_realloc(p, size);
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,readability-identifier-naming)
#define SAPLING_TEST_COUNTS_MALLOC 1
#endif

namespace {

using namespace sapling;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

const char* const kFontPath = SAPLING_TEST_FONT;

// Records text draws, with the screen-space switch as it stood, and draws
// textures as the recording renderer does.
class QuadRecorder final : public rendering::Renderer2D {
 public:
  struct Batch {
    std::string what;  // "quads" or "texture"
    core::Vector2 position;
    std::size_t count;
    bool screen;
    std::vector<rendering::TexturedQuad> quads;
  };
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    batches.push_back({"texture", input.Position, 0, screen, {}});
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
  core::Error SetScreenSpace(bool on) override {
    screen = on;
    return core::NoError();
  }
  core::Error DrawQuads(const rendering::DrawQuadsInput& input) override {
    ++quadCalls;
    if (keep) {
      batches.push_back(
          {"quads", input.Position, input.Count, screen, {input.Quads, input.Quads + input.Count}});
    }
    return core::NoError();
  }
  core::Error GetPixelScale(double& value) override {
    value = screen ? 1.0 : scale;
    return core::NoError();
  }
  std::vector<Batch> batches;
  double scale = 1;
  bool screen = false;
  bool keep = true;
  int quadCalls = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    font = text::NewFont(kFontPath);
    ASSERT_NE(font, nullptr);
  }
  text::TextLayout Lay(const std::string& s, const text::TextOptions& options = {},
                       double scale = 1) {
    text::TextLayout out;
    font->Layout(s, options, scale, out);
    return out;
  }
  std::shared_ptr<text::Font> font;
};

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
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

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

// ---------------------------------------------------------------------------
// Labels in the tree.

TEST_F(FontTest, ALabelChangedAThousandTimesRasterisesEachGlyphOnce) {
  auto root = node::NewNode();
  auto label = node::NewLabel();
  label->Font = font;
  root->AddChild(label);
  QuadRecorder recorder;
  recorder.keep = false;
  for (int i = 0; i < 1000; ++i) {
    label->Text = "Score " + std::to_string(i);
    ASSERT_FALSE(root->Draw(recorder));
  }
  // S c o r e, the space (no image, still looked up once) and ten digits.
  EXPECT_EQ(font->GetStats().GlyphsRasterised, 16U);
  EXPECT_EQ(recorder.quadCalls, 1000);
}

TEST_F(FontTest, ALabelIsLaidOutAgainWhenTheAtlasIsBegunAgain) {
  auto root = node::NewNode();
  auto label = node::NewLabel("keep me");
  label->Font = font;
  root->AddChild(label);
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  // Huge glyphs of every letter at several sizes fill every page of the
  // atlas, and the one used longest ago, the label's, is begun again.
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  text::TextOptions big;
  for (const double size : {250.0, 240.0, 230.0, 220.0, 210.0, 200.0}) {
    big.Size = size;
    static_cast<void>(Lay(letters, big));
  }
  ASSERT_GE(font->GetStats().AtlasResets, 1U);
  // One text too large for the whole atlas still draws what fits.
  EXPECT_FALSE(Lay(letters + letters, big).Quads.empty());
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  ASSERT_EQ(recorder.batches.size(), 1U);
  const text::TextLayout fresh = Lay("keep me");
  ASSERT_EQ(recorder.batches[0].quads.size(), fresh.Quads.size());
  for (std::size_t i = 0; i < fresh.Quads.size(); ++i) {
    EXPECT_EQ(recorder.batches[0].quads[i].Source.X, fresh.Quads[i].Source.X);
    EXPECT_EQ(recorder.batches[0].quads[i].Source.Y, fresh.Quads[i].Source.Y);
  }
}

// The 62 accented letters of Latin-1 (U+00C0 to U+00FF but the two signs):
// at 256 pixels more glyph images than one atlas image holds.
const std::string kAllLetters = [] {
  std::string s;
  for (unsigned c = 0xC0; c <= 0xFF; ++c) {
    if (c != 0xD7 && c != 0xF7) {
      s += static_cast<char>(0xC0U | (c >> 6U));
      s += static_cast<char>(0x80U | (c & 0x3FU));
    }
  }
  return s;
}();
constexpr std::size_t kLetterCount = 62;

TEST_F(FontTest, ALabelTooLargeForTheAtlasDrawsAllOfItAndSaysSoOnce) {
  auto root = node::NewNode();
  auto label = node::NewLabel(kAllLetters);
  label->Font = font;
  label->Size = 256;
  root->AddChild(label);
  QuadRecorder recorder;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_FALSE(root->Draw(recorder));
  }
  // Zoomed out a little more every frame, it is laid out again at each new
  // size, whole, smaller than shown at some, and says nothing more.
  int shrunk = 0;
  for (const double zoom : {0.99, 0.98, 0.97, 0.96}) {
    recorder.scale = zoom;
    ASSERT_FALSE(root->Draw(recorder));
    const auto& quads = recorder.batches.back().quads;
    ASSERT_EQ(quads.size(), kLetterCount) << zoom;
    shrunk += quads[0].Dest.H > quads[0].Source.H * 1.05 ? 1 : 0;
  }
  EXPECT_GE(shrunk, 1);
  recorder.scale = 1;
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  // Drawn from a callback every frame, the same text says nothing more.
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_FALSE(text::DrawText(recorder, font.get(), kAllLetters, {0, 0}, [] {
      text::TextOptions big;
      big.Size = 256;
      return big;
    }()));
  }
  const auto lines = testing_support::LogMessages(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], HasSubstr("256"));
  ASSERT_EQ(recorder.batches.size(), 6U);
  for (const auto& batch : recorder.batches) {
    EXPECT_EQ(batch.count, kLetterCount);
  }
  // Its box is the size it is shown at: about 36 times a letter's width,
  // a 256-pixel line high.
  text::TextOptions big;
  big.Size = 256;
  const core::Vector2 box = label->Measure();
  const core::Vector2 one = font->Measure("Ag", big);
  EXPECT_NEAR(box.Y, one.Y, one.Y * 0.1);
  EXPECT_GT(box.X, 20 * one.X);
  // The quads stay inside it and do not overlap in the atlas.
  const auto& quads = recorder.batches.back().quads;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    EXPECT_LE(quads[i].Dest.X + quads[i].Dest.W, box.X + 1e-6);
    for (std::size_t j = 0; j < i; ++j) {
      const auto& a = quads[i].Source;
      const auto& b = quads[j].Source;
      const bool apart =
          a.X + a.W <= b.X || b.X + b.W <= a.X || a.Y + a.H <= b.Y || b.Y + b.H <= a.Y;
      const bool same = a.X == b.X && a.Y == b.Y;  // one glyph used twice
      EXPECT_TRUE(apart || same) << i << " and " << j;
    }
  }
}

TEST_F(FontTest, ATextOfMoreGlyphsThanAnyPageHoldsDrawsWhatFitsAndSaysSoOnce) {
  // Every code point from U+0100 to U+2FFF, at 256 pixels: thousands of
  // glyphs, more than a page holds even at a quarter of the size.
  std::string many;
  for (unsigned c = 0x100; c < 0x3000; ++c) {
    if (c < 0x800) {
      many += static_cast<char>(0xC0U | (c >> 6U));
    } else {
      many += static_cast<char>(0xE0U | (c >> 12U));
      many += static_cast<char>(0x80U | ((c >> 6U) & 0x3FU));
    }
    many += static_cast<char>(0x80U | (c & 0x3FU));
  }
  auto root = node::NewNode();
  auto label = node::NewLabel(many);
  label->Font = font;
  label->Size = 256;
  label->WrapWidth = 4000;
  root->AddChild(label);
  QuadRecorder recorder;
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_FALSE(root->Draw(recorder));
  }
  const auto lines = testing_support::LogMessages(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_THAT(lines[0], HasSubstr("left out"));
  ASSERT_EQ(recorder.batches.size(), 3U);
  // Some hundreds drawn, the first of them at least, and each frame the same.
  EXPECT_GT(recorder.batches[0].count, 100U);
  EXPECT_EQ(recorder.batches[2].count, recorder.batches[0].count);
  // A text that fits is untouched by it: drawn at its own size.
  const text::TextLayout small = Lay("Hi");
  ASSERT_EQ(small.Quads.size(), 2U);
  EXPECT_EQ(small.Quads[0].Dest.W, small.Quads[0].Source.W);
  EXPECT_TRUE(font->IsCurrent(small));
}

TEST_F(FontTest, LabelsThatFillTheAtlasTogetherDoNotTakeTurnsClearingIt) {
  // Each label fills most of an atlas page alone; together they need one
  // page each: as many as the font keeps, of both kinds.
  struct Look {
    std::size_t half;  // which 31 letters
    double size;
    bool pixel;
  };
  struct Case {
    const char* name;
    std::vector<Look> labels;
  };
  const std::vector<Case> cases = {
      {"two", {{0, 256, false}, {1, 256, false}}},
      {"four", {{0, 256, false}, {1, 256, false}, {0, 250, false}, {1, 250, false}}},
      {"smooth and pixel", {{0, 256, false}, {0, 256, true}, {1, 256, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    font = text::NewFont(kFontPath);
    auto root = node::NewNode();
    for (const Look& look : c.labels) {
      auto label = node::NewLabel(kAllLetters.substr(look.half * 62, 62));
      label->Font = font;
      label->Size = look.size;
      label->PixelFont = look.pixel;
      root->AddChild(label);
    }
    QuadRecorder recorder;
    recorder.keep = false;
    ASSERT_FALSE(root->Draw(recorder));
    ASSERT_FALSE(root->Draw(recorder));
    const text::FontStats before = font->GetStats();
    gAllocations = 0;
    gCounting = true;
    const auto start = std::chrono::steady_clock::now();
    bool failed = false;
    for (int frame = 0; frame < 200; ++frame) {
      failed = failed || static_cast<bool>(root->Draw(recorder));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gCounting = false;
    const text::FontStats after = font->GetStats();
    EXPECT_FALSE(failed);
    EXPECT_EQ(after.AtlasResets - before.AtlasResets, 0U);
    EXPECT_EQ(after.GlyphsRasterised - before.GlyphsRasterised, 0U);
    EXPECT_EQ(gAllocations, 0U);
    std::printf("%s: 200 frames: %llu resets, %llu glyphs rasterised, %.3f ms a frame\n", c.name,
                static_cast<unsigned long long>(after.AtlasResets - before.AtlasResets),
                static_cast<unsigned long long>(after.GlyphsRasterised - before.GlyphsRasterised),
                seconds * 1000 / 200);
    // Each draws whole, from glyphs at its own size.
    recorder.keep = true;
    ASSERT_FALSE(root->Draw(recorder));
    ASSERT_EQ(recorder.batches.size(), c.labels.size());
    for (const auto& batch : recorder.batches) {
      EXPECT_EQ(batch.count, kLetterCount / 2);
      for (const auto& q : batch.quads) {
        EXPECT_EQ(q.Dest.W, q.Source.W);
      }
    }
  }
}

TEST_F(FontTest, TextChangedEveryFrameAllocatesNothing) {
  auto root = node::NewNode();
  std::vector<std::shared_ptr<node::Label>> labels;
  for (int i = 0; i < 100; ++i) {
    auto label = node::NewLabel();
    label->Font = font;
    label->Size = i % 3 == 0 ? 24 : 16;  // sizes mixed: the font switches size per label
    label->PixelFont = i % 10 == 0;
    label->Text.reserve(48);  // longer than a short string: any copy would allocate
    label->Position = {0, i * 20.0};
    root->AddChild(label);
    labels.push_back(label);
  }
  QuadRecorder recorder;
  recorder.keep = false;
  char buffer[48];
  const auto frame = [&](int n) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "Score %08d, label %03zu", n * 7919 % 100000000, i);
      labels[i]->Text.assign(buffer);
    }
    return root->Draw(recorder);
  };
  for (int n = 0; n < 20; ++n) {
    ASSERT_FALSE(frame(n));
  }
#if defined(SAPLING_TEST_COUNTS_MALLOC)
  // The count sees C's allocations too.
  gAllocations = 0;
  gCounting = true;
  void* volatile probe = std::malloc(24);
  gCounting = false;
  std::free(probe);
  ASSERT_EQ(gAllocations, 1U);
#endif
  gAllocations = 0;
  gCounting = true;
  bool failed = false;
  for (int n = 20; n < 220; ++n) {
    failed = failed || static_cast<bool>(frame(n));
  }
  gCounting = false;
  EXPECT_FALSE(failed);
  EXPECT_EQ(gAllocations, 0U);
  EXPECT_EQ(recorder.quadCalls, 220 * 100);
}

TEST_F(FontTest, LabelsSortWithSpritesAndDrawInScreenLayers) {
  auto root = node::NewNode();
  auto texture = std::make_shared<testing_support::FakeTexture>(4, 4);
  auto sprite = node::NewSprite2D(texture);
  auto under = node::NewLabel("under");
  auto over = node::NewLabel("over");
  auto hud = node::NewScreenLayer();
  auto hudLabel = node::NewLabel("hud");
  for (auto* l : {under.get(), over.get(), hudLabel.get()}) {
    l->Font = font;
  }
  under->ZIndex = -1;
  over->ZIndex = 1;
  over->Position = {5, 6};
  hud->AddChild(hudLabel);
  root->AddChild(hud);  // first in tree order, drawn last: a layer above
  root->AddChild(over);
  root->AddChild(sprite);
  root->AddChild(under);
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  std::vector<std::string> order;
  for (const auto& b : recorder.batches) {
    order.push_back(b.what + (b.screen ? "@screen" : ""));
  }
  EXPECT_THAT(order, ElementsAre("quads", "texture", "quads", "quads@screen"));
  EXPECT_EQ(recorder.batches[0].count, 5U);  // "under"
  EXPECT_EQ(recorder.batches[2].position.X, 5);
  EXPECT_EQ(recorder.batches[3].count, 3U);
  EXPECT_FALSE(recorder.screen);  // put back after the layer
}

TEST_F(FontTest, LabelsDrawLikeSprites) {
  auto root = node::NewNode2D();
  root->Position = {100, 0};
  auto label = node::NewLabel("Hi");
  label->Font = font;
  label->Position = {10, 20};
  auto child = node::NewLabel("c");
  child->Font = font;
  label->AddChild(child);
  root->AddChild(label);
  int updates = 0;
  label->OnUpdate([&updates] {
    ++updates;
    return core::NoError();
  });
  QuadRecorder recorder;
  // Children first, under it; at its global position.
  ASSERT_FALSE(root->Draw(recorder));
  ASSERT_EQ(recorder.batches.size(), 2U);
  EXPECT_EQ(recorder.batches[0].count, 1U);
  EXPECT_EQ(recorder.batches[1].count, 2U);
  EXPECT_EQ(recorder.batches[1].position.X, 110);
  EXPECT_EQ(recorder.batches[1].position.Y, 20);
  // Paused, it still draws and its update callbacks stop.
  label->SetProcessMode(node::PausedProcessMode);
  ASSERT_FALSE(root->Update());
  EXPECT_EQ(updates, 0);
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  EXPECT_EQ(recorder.batches.size(), 2U);
  // Invisible, nothing of it draws, its children neither.
  label->SetVisible(false);
  recorder.batches.clear();
  ASSERT_FALSE(root->Draw(recorder));
  EXPECT_TRUE(recorder.batches.empty());
  ASSERT_FALSE(label->Draw(recorder));
  EXPECT_TRUE(recorder.batches.empty());
}

TEST_F(FontTest, ARendererWithoutQuadsSaysSo) {
  auto root = node::NewNode();
  auto label = node::NewLabel("text");
  label->Font = font;
  root->AddChild(label);
  testing_support::RecordingRenderer old;
  old.failDrawAt.reset();
  const core::Error err = root->Draw(old);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "This renderer cannot draw quads of an image (text)");
  const core::Error direct = text::DrawText(old, font.get(), "x", {0, 0});
  ASSERT_TRUE(direct);
}

TEST_F(FontTest, ALabelsOwnSubclassDrawsThroughItsOverride) {
  struct Boxed : node::Label {
    int draws = 0;
    core::Error Draw(rendering::Renderer2D& renderer) override {
      ++draws;
      return node::Label::Draw(renderer);
    }
  };
  auto root = node::NewNode();
  auto boxed = std::make_shared<Boxed>();
  boxed->Font = font;
  boxed->Text = "b";
  root->AddChild(boxed);
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  EXPECT_EQ(boxed->draws, 1);
  EXPECT_EQ(recorder.batches.size(), 1U);
}

TEST_F(FontTest, DrawTextDrawsFromACallback) {
  auto root = node::NewNode();
  root->OnDraw2D([this](rendering::Renderer2D& r) {
    return text::DrawText(r, font.get(), "fps 60", {3, 4}, {}, {255, 0, 0, 255});
  });
  QuadRecorder recorder;
  ASSERT_FALSE(root->Draw(recorder));
  ASSERT_EQ(recorder.batches.size(), 1U);
  EXPECT_EQ(recorder.batches[0].count, 5U);
  EXPECT_EQ(recorder.batches[0].position.X, 3);
  EXPECT_FALSE(text::DrawText(recorder, nullptr, "x", {0, 0}));
}

TEST_F(FontTest, TheDefaultFontShipsWithTheLibrary) {
  const auto shared = text::DefaultFont();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, text::DefaultFont());
  EXPECT_EQ(node::NewLabel("x")->Font, shared);
  EXPECT_GT(node::NewLabel("Default")->Measure().X, 0);
}

}  // namespace
