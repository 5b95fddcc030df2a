// The shared value types, the number text form, errors as values and the log
// line format.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/core/format.hpp"
#include "sapling/core/log.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"

namespace {

using sapling::core::Error;
using sapling::core::FormatFloat;
using sapling::core::Rect2D;
using sapling::core::Vector2;

// ---------------------------------------------------------------------------
// Number text form

struct FloatCase {
  double value;
  const char* text;
};

std::ostream& operator<<(std::ostream& os, const FloatCase& c) { return os << c.text; }

class FormatFloatTest : public testing::TestWithParam<FloatCase> {};

TEST_P(FormatFloatTest, PrintsShortestRoundTripForm) {
  EXPECT_EQ(FormatFloat(GetParam().value), GetParam().text);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Values, FormatFloatTest,
    testing::Values(
        // Plain form: decimal exponent from -4 to 5.
        FloatCase{0.0, "0"}, FloatCase{-0.0, "-0"}, FloatCase{1.0, "1"}, FloatCase{0.25, "0.25"},
        FloatCase{-2.5, "-2.5"}, FloatCase{100000.0, "100000"}, FloatCase{999999.0, "999999"},
        FloatCase{0.0001, "0.0001"}, FloatCase{-0.00012, "-0.00012"},
        FloatCase{123456.789, "123456.789"}, FloatCase{0.02, "0.02"}, FloatCase{640.0, "640"},
        // Shortest digits that read back as the same double.
        FloatCase{0.1, "0.1"}, FloatCase{0.1 + 0.2, "0.30000000000000004"},
        FloatCase{1.0 / 3.0, "0.3333333333333333"}, FloatCase{-2.0 / 3.0, "-0.6666666666666666"},
        // Exponent form: exponent below -4 or at least 6, sign and two digits at least.
        FloatCase{1e6, "1e+06"}, FloatCase{-1e6, "-1e+06"}, FloatCase{1234567.0, "1.234567e+06"},
        FloatCase{1.5e-05, "1.5e-05"}, FloatCase{1e-05, "1e-05"}, FloatCase{-1.5e-05, "-1.5e-05"},
        FloatCase{1e21, "1e+21"}, FloatCase{1e100, "1e+100"}, FloatCase{1e-300, "1e-300"},
        FloatCase{5e-324, "5e-324"},
        FloatCase{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        FloatCase{-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        FloatCase{std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        // Values that are not numbers.
        FloatCase{std::numeric_limits<double>::quiet_NaN(), "NaN"}, FloatCase{kInf, "+Inf"},
        FloatCase{-kInf, "-Inf"}));

TEST(FormatFloat, ReadsBackAsTheSameValue) {
  // Every finite output must parse to the exact double it came from.
  const double values[] = {0.1,   1.0 / 3.0, 2.0 / 3.0, 123456.789, 1234567.0, 1e-300, 5e-324, 1e21,
                           -1e-7, 3.14159,   0.3,       4.35,       1e23,      9.5e-5, 99999.9};
  for (const double v : values) {
    const std::string text = FormatFloat(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

// ---------------------------------------------------------------------------
// Vector2 and Rect2D

TEST(Vector2, StringUsesTheNumberForm) {
  EXPECT_EQ((Vector2{}).String(), "X: 0, Y: 0");
  EXPECT_EQ((Vector2{1.5, -2}).String(), "X: 1.5, Y: -2");
  EXPECT_EQ((Vector2{1e6, 1.5e-05}).String(), "X: 1e+06, Y: 1.5e-05");
}

TEST(Vector2, AddIsComponentWise) {
  const Vector2 a{1, 2};
  const Vector2 b{10, -20.5};
  EXPECT_EQ(a.Add(b), (Vector2{11, -18.5}));
  EXPECT_EQ(b.Add(a), (Vector2{11, -18.5}));
  // The operands are left as they were.
  EXPECT_EQ(a, (Vector2{1, 2}));
  EXPECT_EQ(a.Add(Vector2{}), a);
}

TEST(Rect2D, StringUsesTheNumberForm) {
  EXPECT_EQ((Rect2D{}).String(), "X: 0, Y: 0, W: 0, H: 0");
  EXPECT_EQ((Rect2D{0, 0.25, 64, 1e6}).String(), "X: 0, Y: 0.25, W: 64, H: 1e+06");
  EXPECT_EQ((Rect2D{-1, -0.5, 100000, 1234567}).String(),
            "X: -1, Y: -0.5, W: 100000, H: 1.234567e+06");
}

// ---------------------------------------------------------------------------
// Error values

TEST(Error, DefaultIsNoError) {
  const Error none;
  EXPECT_FALSE(none.IsError());
  EXPECT_FALSE(static_cast<bool>(none));
  EXPECT_EQ(none.Message(), "");
  EXPECT_FALSE(sapling::core::NoError().IsError());
}

TEST(Error, CarriesItsMessage) {
  const Error err("camera is nil");
  EXPECT_TRUE(err.IsError());
  EXPECT_TRUE(static_cast<bool>(err));
  EXPECT_EQ(err.Message(), "camera is nil");
}

TEST(Error, EmptyMessageIsStillAnError) {
  const Error err{std::string()};
  EXPECT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "");
}

TEST(Error, CopiesAreIndependentValues) {
  Error original("first");
  Error copy(original);
  EXPECT_TRUE(copy.IsError());
  EXPECT_EQ(copy.Message(), "first");

  original = Error("second");
  EXPECT_EQ(copy.Message(), "first");
  EXPECT_EQ(original.Message(), "second");

  // Assigning "no error" over an error clears it, and the other way round.
  Error target("old");
  target = Error();
  EXPECT_FALSE(target.IsError());
  target = original;
  EXPECT_EQ(target.Message(), "second");
  const Error none;
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
  Error fromNone(none);
  EXPECT_FALSE(fromNone.IsError());

  Error& self = target;
  target = self;
  EXPECT_EQ(target.Message(), "second");
}

TEST(Error, MovedValueKeepsTheMessage) {
  Error source("moved");
  const Error moved(std::move(source));
  EXPECT_EQ(moved.Message(), "moved");
}

// The quit kind is carried by the value, not read from its text, and it
// survives every way a value is passed on.
TEST(Error, QuitKindTravelsWithTheValue) {
  const Error quit = sapling::core::QuitError("Quit system not yet implemented!");
  EXPECT_TRUE(quit.IsError());
  EXPECT_TRUE(quit.IsQuit());
  EXPECT_EQ(quit.GetKind(), Error::Kind::Quit);
  EXPECT_EQ(quit.Message(), "Quit system not yet implemented!");

  // The same text made as a plain error is a plain failure.
  EXPECT_FALSE(Error("Quit system not yet implemented!").IsQuit());
  EXPECT_EQ(Error("x").GetKind(), Error::Kind::Failure);
  EXPECT_FALSE(Error().IsQuit());

  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
  const Error copy(quit);
  EXPECT_TRUE(copy.IsQuit());
  Error assigned("plain");
  assigned = quit;
  EXPECT_TRUE(assigned.IsQuit());
  assigned = Error("plain again");
  EXPECT_FALSE(assigned.IsQuit()) << "assigning a plain error drops the quit kind";
  Error source = quit;
  const Error moved(std::move(source));
  EXPECT_TRUE(moved.IsQuit());
  EXPECT_EQ(moved.Message(), "Quit system not yet implemented!");
}

// ---------------------------------------------------------------------------
// Logging

// "YYYY/MM/DD HH:MM:SS " in local time.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

TEST(Log, WritesOneStampedLineToStderr) {
  const std::time_t before = std::time(nullptr);
  testing::internal::CaptureStderr();
  sapling::core::Log("Hello world!");
  const std::string out = testing::internal::GetCapturedStderr();
  const std::time_t after = std::time(nullptr);

  ASSERT_THAT(out, testing::MatchesRegex(std::string(kStamp) + "Hello world!\n"));

  // The stamp is the local date and time of the call, on the 24-hour clock.
  std::tm parsed{};
  ASSERT_NE(strptime(out.c_str(), "%Y/%m/%d %H:%M:%S", &parsed), nullptr);
  parsed.tm_isdst = -1;
  const std::time_t stamped = std::mktime(&parsed);
  EXPECT_GE(stamped, before - 1);
  EXPECT_LE(stamped, after + 1);
}

TEST(Log, EachMessageIsItsOwnLine) {
  testing::internal::CaptureStderr();
  sapling::core::Log("first");
  sapling::core::Log("");
  sapling::core::Log("Renderer Update: Quit system not yet implemented!");
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string s(kStamp);
  EXPECT_THAT(out, testing::MatchesRegex(s + "first\n" + s + "\n" + s +
                                         "Renderer Update: Quit system not yet implemented!\n"));
}

// No processes to fork in the browser build's test runner.
#if GTEST_HAS_DEATH_TEST
void LogAtExit() { std::fputs("atexit handler ran\n", stderr); }

TEST(LogDeathTest, FatalWritesTheLineAndExitsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sapling::core::Fatal("Renderer Update: it broke"), testing::ExitedWithCode(1),
              std::string("^") + kStamp + "Renderer Update: it broke\n$");
}

TEST(LogDeathTest, FatalEndsAtOnceWithoutCleanUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exit handler would run on an ordinary exit; a fatal end skips it.
  EXPECT_EXIT(
      {
        std::atexit(LogAtExit);
        sapling::core::Fatal("stop");
      },
      testing::ExitedWithCode(1), std::string("^") + kStamp + "stop\n$");
}

#endif

}  // namespace
