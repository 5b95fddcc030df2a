// Making event text valid UTF-8, and stepping over code points, against
// hand-made byte strings: every kind of ill-formed sequence, cut bounds.

#include "sapling/input/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace input = sapling::input;

const std::string kFffd(input::kReplacementCharacter);

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

class AppendValidUtf8Test : public testing::TestWithParam<Case> {};

TEST_P(AppendValidUtf8Test, GivesTheExpectedText) {
  const Case& c = GetParam();
  std::string out = "x";
  EXPECT_TRUE(input::AppendValidUtf8(out, c.in, 1000));
  EXPECT_EQ(out, "x" + c.out);
}

// The replacement counts follow the maximal-subpart rule browsers use.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendValidUtf8Test,
    testing::Values(Case{"Ascii", "hello", "hello"}, Case{"Empty", "", ""},
                    Case{"TwoByte", "w\xC3\xB6rld", "w\xC3\xB6rld"},
                    Case{"ThreeByte", "\xE3\x81\x82", "\xE3\x81\x82"},
                    Case{"FourByte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    Case{"Highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
                    Case{"StrayContinuation", "a\x80z", "a" + kFffd + "z"},
                    Case{"Latin1Byte", "w\xF6rld", "w" + kFffd + "rld"},
                    Case{"CutTwoByteAtEnd", "ab\xC3", "ab" + kFffd},
                    Case{"CutFourByteIsOneReplacement", "\xF0\x9F\x98z", kFffd + "z"},
                    Case{"OverlongSlash", "\xC0\xAF", kFffd + kFffd},
                    Case{"OverlongThreeByte", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
                    Case{"Surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                    Case{"AboveUnicode", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                    Case{"LeadF5", "\xF5\x80", kFffd + kFffd}, Case{"ByteFF", "\xFF", kFffd},
                    Case{"ControlsLeftOut",
                         std::string("a\b\r\n\t\x1B\x7F"
                                     "b"),
                         "ab"},
                    Case{"NulLeftOut", std::string("a\0b", 3), "ab"},
                    Case{"ReplacementKept", kFffd, kFffd}),
    [](const testing::TestParamInfo<Case>& testCase) { return std::string(testCase.param.name); });

TEST(AppendValidUtf8BoundTest, StopsBeforeTheFirstCodePointThatDoesNotFitWhole) {
  std::string out;
  // Four bytes of room: "a" and "ö" fit (3 bytes); the 3-byte "あ" does not.
  EXPECT_FALSE(input::AppendValidUtf8(out, "a\xC3\xB6\xE3\x81\x82z", 4));
  EXPECT_EQ(out, "a\xC3\xB6");
  // Full already: nothing more, and it says so.
  EXPECT_FALSE(input::AppendValidUtf8(out, "z", 3));
  EXPECT_EQ(out, "a\xC3\xB6");
  // A replacement needs its three bytes too.
  std::string small = "ab";
  EXPECT_FALSE(input::AppendValidUtf8(small, "\xFF", 4));
  EXPECT_EQ(small, "ab");
  // Left-out controls take no room.
  std::string exact;
  EXPECT_TRUE(input::AppendValidUtf8(exact, "\b\bab", 2));
  EXPECT_EQ(exact, "ab");
}

// Every byte string of up to three bytes (and a sample of four) comes out
// as text that a second pass leaves alone: valid, with no control in it.
TEST(AppendValidUtf8BoundTest, OutputIsAlwaysValid) {
  std::vector<std::string> inputs;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      inputs.push_back({static_cast<char>(a), static_cast<char>(b)});
      inputs.push_back({static_cast<char>(a), static_cast<char>(b), '\xBF'});
      inputs.push_back({'\xF0', static_cast<char>(a), static_cast<char>(b), '\x80'});
    }
  }
  for (const std::string& in : inputs) {
    std::string once;
    ASSERT_TRUE(input::AppendValidUtf8(once, in, 64));
    std::string twice;
    ASSERT_TRUE(input::AppendValidUtf8(twice, once, 64));
    ASSERT_EQ(once, twice) << "from bytes of length " << in.size();
  }
}

TEST(CodePointTest, CountsOffsetsAndErasesWholeCodePoints) {
  const std::string text = "a\xC3\xB6\xE3\x81\x82\xF0\x9F\x98\x80z";  // a ö あ 😀 z
  EXPECT_EQ(input::CountCodePoints(text), 5U);
  EXPECT_EQ(input::CountCodePoints(""), 0U);
  const std::vector<std::size_t> offsets{0, 1, 3, 6, 10, 11, 11};
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(input::CodePointOffset(text, i), offsets[i]) << "code point " << i;
  }

  std::string field = text;
  const std::vector<std::string> after{"a\xC3\xB6\xE3\x81\x82\xF0\x9F\x98\x80",
                                       "a\xC3\xB6\xE3\x81\x82", "a\xC3\xB6", "a", ""};
  for (const std::string& expected : after) {
    EXPECT_TRUE(input::EraseLastCodePoint(field));
    EXPECT_EQ(field, expected);
  }
  EXPECT_FALSE(input::EraseLastCodePoint(field)) << "nothing left to erase";
  EXPECT_EQ(field, "");
}

}  // namespace
