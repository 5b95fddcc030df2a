#pragma once

#include <string>

namespace sapling::core {

// Formats a 64-bit float the way every text form and log line of the
// framework does: the shortest decimal that reads back as the same value,
// in exponent form ("1e+06", "1.5e-05") when the decimal exponent is below
// -4 or at least 6, plainly otherwise ("100000", "0.25").
[[nodiscard]] std::string FormatFloat(double value);

}  // namespace sapling::core
