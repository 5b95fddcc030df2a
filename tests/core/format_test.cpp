// The number text form: the shortest form that reads back as the same value.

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

}  // namespace
