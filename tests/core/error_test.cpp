// Errors as values: no error, a message, a quit, copies and moves.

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

}  // namespace
