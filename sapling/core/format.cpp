/*
 * Formats a double by taking its shortest round-trip digits in scientific form, then placing the
 * decimal point itself. NaN and the infinities return early, as they have no digits to split.
 */
#include "sapling/core/format.hpp"

#include "core/shortest_digits.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace sapling::core {

std::string FormatFloat(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "+Inf" : "-Inf";
  }

  // Shortest round-trip digits in scientific form: "-d.ddde±x".
  char buf[64];
#if defined(SAPLING_HAVE_FLOAT_TO_CHARS)
  const std::string_view sci(buf, detail::ShortestDigitsToChars(value, buf));
#else
  const std::string_view sci(buf, detail::ShortestDigitsPrintf(value, buf));
#endif

  const std::size_t ePos = sci.find('e');
  std::string_view mantissa = sci.substr(0, ePos);
  // The exponent reads "+06" or "-05"; from_chars takes no leading '+'.
  std::string_view expText = sci.substr(ePos + 1);
  const bool negativeExp = expText.front() == '-';
  expText.remove_prefix(1);
  int exponent = 0;
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  if (negativeExp) {
    exponent = -exponent;
  }

  const char* sign = "";
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') {
      digits.push_back(c);
    }
  }

  // Exponents from -4 to 5 are written plainly: 100000 stays as it is, while 1234567 becomes
  // 1.234567e+06 and 0.00001 becomes 1e-05.
  if (exponent < -4 || exponent >= 6) {
    std::string out = sign;
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int absExp = std::abs(exponent);
    // Pads the exponent to at least two digits.
    if (absExp < 10) {
      out += '0';
    }
    out += std::to_string(absExp);
    return out;
  }

  std::string out = sign;
  if (exponent < 0) {
    out += "0.";
    // For 0.00025 the exponent is -4, so three zeros go before the digits "25".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  // Digits before the point: 1500 has digits "15" and exponent 3, so two zeros fill it to four;
  // 12.5 has "125" and exponent 1, so the point follows the second digit.
  const auto intLen = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= intLen) {
    out += digits;
    out.append(intLen - digits.size(), '0');
  } else {
    out.append(digits, 0, intLen);
    out += '.';
    out.append(digits, intLen, std::string::npos);
  }
  return out;
}

}  // namespace sapling::core
