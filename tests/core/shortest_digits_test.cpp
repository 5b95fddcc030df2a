// The shortest-digits fallback used where the standard library has no
// floating-point to_chars (the browser build): it must print exactly what the
// native build prints, over a table wide enough to reach the values where a
// plain snprintf search goes wrong.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/shortest_digits.hpp"
#include "sapling/core/format.hpp"

namespace {

using sapling::core::detail::ShortestDigitsPrintf;

std::string Printf(double v) {
  char buf[40];
  return {buf, ShortestDigitsPrintf(v, buf)};
}

double FromBits(std::uint64_t bits) {
  double v = 0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// The same values on every platform: every power of two and its two
// neighbours, both signs; the powers of ten and the short decimals games
// print; and random bit patterns from a fixed seed (mt19937_64 is the same
// sequence everywhere).
std::vector<double> Table() {
  std::vector<double> values;
  for (int e = -1074; e <= 1023; ++e) {
    const double p = std::ldexp(1.0, e);
    for (const double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  // strtod rounds correctly everywhere; pow differs between C libraries.
  for (int e = -323; e <= 308; ++e) {
    const std::string text = "1e" + std::to_string(e);
    values.push_back(std::strtod(text.c_str(), nullptr));
  }
  for (int i = 0; i <= 20000; ++i) {
    values.push_back(i / 1000.0);
    values.push_back(i * 0.02);
    values.push_back(i * 0.01);
  }
  std::mt19937_64 bits(20240521);
  while (values.size() < 468265) {
    const double v = FromBits(bits());
    if (std::isfinite(v)) {
      values.push_back(v);
    }
  }
  return values;
}

std::uint64_t Fnv1a(std::uint64_t hash, const std::string& text) {
  for (const char c : text) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  return (hash ^ '\n') * 0x100000001b3ULL;
}

// The digest of the native to_chars output over Table(), one line per value.
// The native build checks it against to_chars itself (below); the browser
// build, which has no to_chars, checks the fallback against it.
constexpr std::uint64_t kNativeDigest = 0xd87b8acfc09aa55aULL;

TEST(ShortestDigits, PrintsWhatTheNativeBuildPrintsOverTheWholeTable) {
  std::uint64_t digest = 0xcbf29ce484222325ULL;
  [[maybe_unused]] int shown = 0;
  int differ = 0;
  for (const double v : Table()) {
    const std::string text = Printf(v);
#if defined(SAPLING_HAVE_FLOAT_TO_CHARS)
    char buf[40];
    const std::string native(buf, sapling::core::detail::ShortestDigitsToChars(v, buf));
    if (text != native) {
      ++differ;
      if (shown++ < 10) {
        ADD_FAILURE() << "fallback " << text << ", to_chars " << native;
      }
    }
    digest = Fnv1a(digest, native);
#else
    digest = Fnv1a(digest, text);
#endif
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(digest, kNativeDigest) << std::hex << digest;
}

struct Worked {
  double value;
  const char* text;
};

// Where the nearest decimal of the shortest length does not read back but
// its neighbour above does (beside a power of two), and the carries and
// borrows across a decade that finding the neighbour takes.
TEST(ShortestDigits, TakesTheNeighbourThatReadsBack) {
  const Worked cases[] = {
      {std::ldexp(1.0, -24), "5.960464477539063e-08"},
      {-std::ldexp(1.0, -24), "-5.960464477539063e-08"},
      {std::ldexp(1.0, 1023), "8.98846567431158e+307"},
      {std::ldexp(1.0, -1074), "5e-324"},
      {std::ldexp(1.0, -1022), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {9.5, "9.5e+00"},
      {10.0, "1e+01"},
      {0.0, "0e+00"},
      {0.3, "3e-01"},
      {0.1 + 0.2, "3.0000000000000004e-01"},
  };
  for (const Worked& c : cases) {
    EXPECT_EQ(Printf(c.value), c.text) << c.value;
  }
  // And through the text form every log line uses.
  EXPECT_EQ(sapling::core::FormatFloat(std::ldexp(1.0, -24)), "5.960464477539063e-08");
}

#if !defined(__EMSCRIPTEN__)
// A game that calls setlocale(LC_ALL, "") in a decimal-comma locale still
// prints and reads back with a point, and gets its own locale back. The
// locale is compiled for the test (`localedef`, from the locales package)
// into a directory of its own, so no locale need be installed.
TEST(ShortestDigits, ADecimalCommaLocaleChangesNothing) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sapling-locale-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string make =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef could not make de_DE.UTF-8";
  ::setenv("LOCPATH", dir.c_str(), 1);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  ASSERT_STREQ(localeconv()->decimal_point, ",") << "not a decimal-comma locale";

  const Worked cases[] = {{1.25, "1.25e+00"},
                          {-0.5, "-5e-01"},
                          {std::ldexp(1.0, -24), "5.960464477539063e-08"},
                          {0.1 + 0.2, "3.0000000000000004e-01"}};
  for (const Worked& c : cases) {
    EXPECT_EQ(Printf(c.value), c.text) << c.text;
  }
  EXPECT_STREQ(localeconv()->decimal_point, ",") << "the game's locale was not put back";

  setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
