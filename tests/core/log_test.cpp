// The log line format, and the fatal line that ends the process.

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
