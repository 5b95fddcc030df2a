#include "sapling/core/format.hpp"

#include "core/shortest_digits.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace sapling::core {

namespace {

// A finite value's shortest round-trip digits, without the point: the value
// is sign, digits[0] "." digits[1...], times ten to the exponent.
struct Decimal {
  const char* sign = "";
  std::string digits;
  int exponent = 0;
};

Decimal ShortestDecimal(double value) {
  // Shortest round-trip digits in scientific form: "-d.ddde±x".
  char buf[64];
#if defined(SAPLING_HAVE_FLOAT_TO_CHARS)
  const std::string_view sci(buf, detail::ShortestDigitsToChars(value, buf));
#else
  const std::string_view sci(buf, detail::ShortestDigitsPrintf(value, buf));
#endif

  Decimal d;
  const std::size_t ePos = sci.find('e');
  std::string_view mantissa = sci.substr(0, ePos);
  // The exponent reads "+06" or "-05"; from_chars takes no leading '+'.
  std::string_view expText = sci.substr(ePos + 1);
  const bool negativeExp = expText.front() == '-';
  expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), d.exponent);
  if (negativeExp) {
    d.exponent = -d.exponent;
  }

  if (!mantissa.empty() && mantissa.front() == '-') {
    d.sign = "-";
    mantissa.remove_prefix(1);
  }
  for (char c : mantissa) {
    if (c != '.') {
      d.digits.push_back(c);
    }
  }
  return d;
}

// "d.ddde+xx": at least two exponent digits.
std::string ExponentForm(const Decimal& d) {
  std::string out = d.sign;
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1, std::string::npos);
  }
  out += d.exponent < 0 ? "e-" : "e+";
  const int absExp = std::abs(d.exponent);
  if (absExp < 10) {
    out += '0';
  }
  out += std::to_string(absExp);
  return out;
}

// "0.000ddd", "ddd00" or "dd.ddd".
std::string PlainForm(const Decimal& d) {
  std::string out = d.sign;
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += d.digits;
    return out;
  }
  const auto intLen = static_cast<std::size_t>(d.exponent) + 1;
  if (d.digits.size() <= intLen) {
    out += d.digits;
    out.append(intLen - d.digits.size(), '0');
  } else {
    out.append(d.digits, 0, intLen);
    out += '.';
    out.append(d.digits, intLen, std::string::npos);
  }
  return out;
}

}  // namespace

std::string FormatFloat(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "+Inf" : "-Inf";
  }
  const Decimal d = ShortestDecimal(value);
  return d.exponent < -4 || d.exponent >= 6 ? ExponentForm(d) : PlainForm(d);
}

}  // namespace sapling::core
