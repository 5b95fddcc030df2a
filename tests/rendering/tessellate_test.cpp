// The shapes' cutting into triangles, as pure functions: which rings count
// as convex polygons, and the outline's inset.

#include "rendering/tessellate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace core = sapling::core;
namespace tess = sapling::rendering::detail;

struct RingCase {
  const char* name;
  std::vector<core::Vector2> ring;
  bool convex;
};

std::string RingName(const testing::TestParamInfo<RingCase>& info) { return info.param.name; }

class ConvexTest : public testing::TestWithParam<RingCase> {};

TEST_P(ConvexTest, JudgesTheRing) {
  const RingCase& c = GetParam();
  EXPECT_EQ(tess::IsConvex(c.ring), c.convex);
  // The same ring the other way round, and started elsewhere, is judged alike.
  std::vector<core::Vector2> reversed(c.ring.rbegin(), c.ring.rend());
  EXPECT_EQ(tess::IsConvex(reversed), c.convex) << "reversed";
  if (c.ring.size() > 1) {
    std::vector<core::Vector2> rotated(c.ring.begin() + 1, c.ring.end());
    rotated.push_back(c.ring.front());
    EXPECT_EQ(tess::IsConvex(rotated), c.convex) << "started at the second point";
  }
}

// A square of side 40 turned 37 degrees about the origin, with a point in
// the middle of its first edge: rounding moves that point off the line.
std::vector<core::Vector2> TurnedSquareWithEdgePoint() {
  const double a = 37 * std::acos(-1.0) / 180;
  std::vector<core::Vector2> ring;
  for (const core::Vector2 p :
       std::vector<core::Vector2>{{-20, -20}, {0, -20}, {20, -20}, {20, 20}, {-20, 20}}) {
    ring.push_back({p.X * std::cos(a) - p.Y * std::sin(a), p.X * std::sin(a) + p.Y * std::cos(a)});
  }
  return ring;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Rings, ConvexTest,
    testing::Values(RingCase{"Triangle", {{0, 0}, {10, 0}, {0, 10}}, true},
                    RingCase{"Square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
                    RingCase{"PointOnAnEdge", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
                    RingCase{"TurnedWithAPointOnAnEdge", TurnedSquareWithEdgePoint(), true},
                    RingCase{"PointRepeated", {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, true},
                    RingCase{"FirstPointRepeatedLast", {{0, 0}, {10, 0}, {0, 10}, {0, 0}}, true},
                    RingCase{"Dent", {{0, 0}, {60, 0}, {30, 20}, {60, 60}, {0, 60}}, false},
                    RingCase{"Star", {{50, 0}, {80, 90}, {5, 35}, {95, 35}, {20, 90}}, false},
                    RingCase{"Bowtie", {{0, 0}, {60, 60}, {60, 0}, {0, 60}}, false},
                    RingCase{
                        "SquareWoundTwice",
                        {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}},
                        false},
                    RingCase{"AllOnALine", {{0, 0}, {30, 30}, {60, 60}, {10, 10}}, false},
                    RingCase{"ThereAndBack", {{0, 0}, {10, 0}, {0, 0}}, false},
                    RingCase{"OnePointThrice", {{4, 4}, {4, 4}, {4, 4}}, false},
                    RingCase{"TwoPoints", {{0, 0}, {10, 0}}, false}, RingCase{"Empty", {}, false},
                    RingCase{"NotANumber", {{0, 0}, {10, kNaN}, {0, 10}}, false}),
    RingName);

// The outline's inner ring: every side moved in by the width; refused when
// the outline would cover the whole shape.
TEST(InsetTest, MovesEachSideInByTheWidthOrRefuses) {
  const std::vector<core::Vector2> square{{0, 0}, {40, 0}, {40, 40}, {0, 40}};
  std::vector<core::Vector2> inner;
  ASSERT_TRUE(tess::InsetConvex(square, 5, inner));
  const std::vector<core::Vector2> want{{5, 5}, {35, 5}, {35, 35}, {5, 35}};
  ASSERT_EQ(inner.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(inner[i].X, want[i].X, 1e-9) << i;
    EXPECT_NEAR(inner[i].Y, want[i].Y, 1e-9) << i;
  }
  EXPECT_FALSE(tess::InsetConvex(square, 20, inner)) << "nothing left inside";
  EXPECT_FALSE(tess::InsetConvex(square, 25, inner)) << "turned inside out";
}

}  // namespace
