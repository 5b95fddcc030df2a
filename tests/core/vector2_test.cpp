// Vector2: its text form and arithmetic.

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
// Vector2 and Rect2D

TEST(Vector2, StringUsesTheNumberForm) {
  EXPECT_EQ((Vector2{}).String(), "X: 0, Y: 0");
  // A whole number such as -2 prints without a point.
  EXPECT_EQ((Vector2{1.5, -2}).String(), "X: 1.5, Y: -2");
  // Small values take exponent form too, with at least two exponent digits.
  EXPECT_EQ((Vector2{1e6, 1.5e-05}).String(), "X: 1e+06, Y: 1.5e-05");
}

TEST(Vector2, AddIsComponentWise) {
  const Vector2 a{1, 2};
  const Vector2 b{10, -20.5};
  // 1 + 10 = 11 and 2 - 20.5 = -18.5; binary floating point holds these values exactly, so plain
  // equality works.
  EXPECT_EQ(a.Add(b), (Vector2{11, -18.5}));
  EXPECT_EQ(b.Add(a), (Vector2{11, -18.5}));
  // The operands are left as they were.
  EXPECT_EQ(a, (Vector2{1, 2}));
  // A default Vector2 is zero, so adding it changes nothing.
  EXPECT_EQ(a.Add(Vector2{}), a);
}

}  // namespace
