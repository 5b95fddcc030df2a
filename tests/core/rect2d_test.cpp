// Rect2D: its text form.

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

// Checks that String() writes the fields in the order X, Y, W, H with no padding or trailing
// zeros, from an all-zero default through fractions, negatives and large values.
TEST(Rect2D, StringUsesTheNumberForm) {
  EXPECT_EQ((Rect2D{}).String(), "X: 0, Y: 0, W: 0, H: 0");
  // 1e6 switches to exponent form, while the 100000 below stays plain.
  EXPECT_EQ((Rect2D{0, 0.25, 64, 1e6}).String(), "X: 0, Y: 0.25, W: 64, H: 1e+06");
  // Exponent form keeps all seven digits of 1234567.
  EXPECT_EQ((Rect2D{-1, -0.5, 100000, 1234567}).String(),
            "X: -1, Y: -0.5, W: 100000, H: 1.234567e+06");
}

}  // namespace
