#include "core/shortest_digits.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <charconv>

namespace sapling::core::detail {

namespace {

constexpr int kMaxSignificant = 17;  // enough for any double to read back

// Moves the last digit of "-d.ddde±XX" one unit up or down, carrying through
// the mantissa; 9.99e+00 up becomes 1.00e+01, 1.00e+01 down 9.99e+00.
// Returns false when the step would leave the form (a mantissa of zero).
bool StepLastDigit(char* text, int up) {
  char* const e = std::strchr(text, 'e');
  char* const first = text[0] == '-' ? text + 1 : text;
  char* p = e - 1;
  for (;; --p) {
    if (*p == '.') {
      continue;
    }
    if (up > 0 && *p != '9') {
      ++*p;
      break;
    }
    if (up < 0 && *p != '0') {
      --*p;
      break;
    }
    *p = up > 0 ? '0' : '9';
    if (p == first) {
      break;
    }
  }
  int exponent = std::atoi(e + 1);
  if (p == first && up > 0 && *p == '0') {
    *p = '1';  // 9.99 carried over: 1.00, one decade up
    ++exponent;
  } else if (*first == '0') {
    if (up > 0) {
      return false;
    }
    *first = '9';  // 1.00 borrowed down to 0.99...: 9.99, one decade down
    --exponent;
  }
  char tail[16];
  const int n = std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+',
                              exponent < 0 ? -exponent : exponent);
  std::memcpy(e, tail, static_cast<std::size_t>(n) + 1);
  return true;
}

bool ReadsBack(const char* text, double value) { return std::strtod(text, nullptr) == value; }

}  // namespace

std::size_t ShortestDigitsPrintf(double value, char* out) {
  char candidate[40];
  for (int precision = 0; precision < kMaxSignificant; ++precision) {
    // snprintf rounds to the nearest decimal of this length; when that one
    // misses, a neighbour may still read back: beside a power of two the
    // doubles below are twice as close as those above, so the interval that
    // reads back is lopsided (2^-24 is 5.960464477539063e-08, not ...062).
    std::snprintf(candidate, sizeof candidate, "%.*e", precision, value);
    if (!ReadsBack(candidate, value)) {
      char up[40];
      char down[40];
      std::memcpy(up, candidate, sizeof candidate);
      std::memcpy(down, candidate, sizeof candidate);
      if (StepLastDigit(up, +1) && ReadsBack(up, value)) {
        std::memcpy(candidate, up, sizeof up);
      } else if (StepLastDigit(down, -1) && ReadsBack(down, value)) {
        std::memcpy(candidate, down, sizeof down);
      } else {
        continue;
      }
    }
    const std::size_t n = std::strlen(candidate);
    std::memcpy(out, candidate, n);
    return n;
  }
  const int n = std::snprintf(out, 32, "%.*e", kMaxSignificant - 1, value);
  return static_cast<std::size_t>(n);
}

#if defined(SAPLING_HAVE_FLOAT_TO_CHARS)
std::size_t ShortestDigitsToChars(double value, char* out) {
  const auto res = std::to_chars(out, out + 32, value, std::chars_format::scientific);
  return static_cast<std::size_t>(res.ptr - out);
}
#endif

}  // namespace sapling::core::detail
