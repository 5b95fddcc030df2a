// The standard camera: the record a camera node copies into.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "support/core_printers.hpp"
#include "support/recording_renderer.hpp"
#include "support/tree_helpers.hpp"

namespace {

using sapling::core::Error;
using sapling::core::NoError;
using sapling::core::Vector2;
using sapling::node::NewCamera2D;
using sapling::node::NewNode;
using sapling::node::NewNode2D;
using sapling::node::ProcessMode;
using sapling::rendering::Camera2D;
using sapling::rendering::NewStandardCamera;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::BuildChain;
using testing_support::DeepTreeDepth;
using testing_support::FakeTexture;
using testing_support::RecordingRenderer;

// Compares doubles bit for bit, so -0 and NaN are told apart from 0 and each other.
// memcpy rather than std::bit_cast, which the browser toolchain's library lacks.
std::uint64_t Bits(double v) {
  std::uint64_t bits = 0;
  // The copied bits are compared as integers, so a NaN matches its own copy, while 0.0 and -0.0
  // differ in the sign bit.
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// ---------------------------------------------------------------------------
// StandardCamera2D

TEST(StandardCamera2D, StartsAtZoomOneAndTheOrigin) {
  const auto camera = NewStandardCamera();
  // Stops the test here on null, since the lines below dereference the pointer.
  ASSERT_NE(camera, nullptr);
  const auto modifiers = camera->GetModifiers();
  EXPECT_EQ(modifiers.Zoom, 1);
  EXPECT_EQ(modifiers.Offset, (Vector2{0, 0}));
  EXPECT_EQ(camera->GetZoom(), 1);
  EXPECT_EQ(camera->GetOffset(), (Vector2{0, 0}));
}

// Both cameras exist before the first one changes, so any state they shared would show up in the
// second.
TEST(StandardCamera2D, EachCameraIsItsOwnRecord) {
  const auto a = NewStandardCamera();
  const auto b = NewStandardCamera();
  a->SetZoom(4);
  a->SetOffset({1, 2});
  EXPECT_EQ(b->GetZoom(), 1);
  EXPECT_EQ(b->GetOffset(), (Vector2{0, 0}));
}

class StandardCameraZoomTest : public testing::TestWithParam<double> {};

TEST_P(StandardCameraZoomTest, StoresTheZoomUnchanged) {
  const auto camera = NewStandardCamera();
  // An offset other than the starting {0, 0}, so that a SetZoom which reset it would be noticed.
  camera->SetOffset({-1.5, 2});
  camera->SetZoom(GetParam());
  // Plain equality would fail for NaN, which never equals itself, and would let -0.0 pass for 0.0.
  EXPECT_EQ(Bits(camera->GetZoom()), Bits(GetParam()));
  const auto modifiers = camera->GetModifiers();
  EXPECT_EQ(Bits(modifiers.Zoom), Bits(GetParam()));
  // Setting the zoom leaves the offset alone.
  EXPECT_EQ(modifiers.Offset, (Vector2{-1.5, 2}));
}

// Zero, negative, infinite and NaN zooms would expose a setter that clamps or rejects. The
// extremes would expose storage in a float, where 1e300 becomes infinity and 1e-300 becomes 0.
INSTANTIATE_TEST_SUITE_P(NoValueRefused, StandardCameraZoomTest,
                         testing::Values(0.0, -0.0, -2.0, 0.5, 1e-300, 1e300,
                                         std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN()));

TEST(StandardCamera2D, StoresTheOffsetUnchanged) {
  const auto camera = NewStandardCamera();
  // Zoom 3 differs from the starting 1, so an offset change that reset the zoom would fail below.
  camera->SetZoom(3);
  // One camera takes all the offsets in turn, so each must fully replace the last: {0, 0} has to
  // overwrite {1e300, -1e-300}.
  for (const Vector2 offset :
       {Vector2{-1.5, 2}, Vector2{1e300, -1e-300}, Vector2{0, 0}, Vector2{-0.0, 640}}) {
    camera->SetOffset(offset);
    EXPECT_EQ(Bits(camera->GetOffset().X), Bits(offset.X));
    EXPECT_EQ(Bits(camera->GetOffset().Y), Bits(offset.Y));
    // Value equality is enough here: the bits were checked just above, and no offset in the list
    // holds a NaN.
    EXPECT_EQ(camera->GetModifiers().Offset, offset);
    EXPECT_EQ(camera->GetModifiers().Zoom, 3);
  }
}

}  // namespace
