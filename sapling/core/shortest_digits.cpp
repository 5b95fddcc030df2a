#include "core/shortest_digits.hpp"

#include <clocale>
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

// The decimal with `precision` + 1 digits that reads back as `value`, if any.
// snprintf rounds to the nearest one; when that misses, a neighbor may still
// read back: beside a power of two the doubles below are twice as close as
// those above, so the interval that reads back is lopsided (2^-24 is
// 5.960464477539063e-08, not ...062).
bool DigitsThatReadBack(double value, int precision, char* candidate) {
  std::snprintf(candidate, 40, "%.*e", precision, value);
  if (ReadsBack(candidate, value)) {
    return true;
  }
  char step[40];
  std::memcpy(step, candidate, sizeof step);
  if (StepLastDigit(step, +1) && ReadsBack(step, value)) {
    std::memcpy(candidate, step, sizeof step);
    return true;
  }
  std::memcpy(step, candidate, sizeof step);
  if (StepLastDigit(step, -1) && ReadsBack(step, value)) {
    std::memcpy(candidate, step, sizeof step);
    return true;
  }
  return false;
}

// snprintf and strtod follow the thread's locale, and a game that calls
// setlocale(LC_ALL, "") in a decimal-comma locale would get "1,25e+00" (and
// read it back wrongly): the digits are worked out in the "C" locale for this
// thread, and the thread's own locale is put back afterwards.
class CNumericLocale {
 public:
  CNumericLocale() : previous(cNumeric() != nullptr ? uselocale(cNumeric()) : nullptr) {}
  ~CNumericLocale() {
    if (previous != nullptr) {
      uselocale(previous);
    }
  }
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  // Made once and kept for the process: a locale object costs a few hundred
  // bytes, and making one per call would allocate.
  static locale_t cNumeric() {
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t previous;
};

}  // namespace

std::size_t ShortestDigitsPrintf(double value, char* out) {
  const CNumericLocale numeric;
  // A length that reads back stays one with a digit more (the same decimal
  // with a zero is one), so the shortest is found by bisection; 17 digits
  // always read back.
  char best[40];
  char candidate[40];
  int low = 0;
  int high = kMaxSignificant - 1;
  DigitsThatReadBack(value, high, best);
  while (low < high) {
    const int mid = (low + high) / 2;
    if (DigitsThatReadBack(value, mid, candidate)) {
      high = mid;
      std::memcpy(best, candidate, sizeof best);
    } else {
      low = mid + 1;
    }
  }
  const std::size_t n = std::strlen(best);
  std::memcpy(out, best, n + 1);
  return n;
}

#if defined(SAPLING_HAVE_FLOAT_TO_CHARS)
std::size_t ShortestDigitsToChars(double value, char* out) {
  const auto res = std::to_chars(out, out + 32, value, std::chars_format::scientific);
  return static_cast<std::size_t>(res.ptr - out);
}
#endif

}  // namespace sapling::core::detail
