#pragma once

#include <cstddef>
#include <version>

// Floating-point std::to_chars, which the browser toolchain's library lacks.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define SAPLING_HAVE_FLOAT_TO_CHARS 1
#endif

namespace sapling::core::detail {

// The shortest decimal that reads back as `value` (finite), in scientific
// form "-d.ddde+XX" as std::to_chars writes it. Returns the length written;
// `out` needs 32 bytes.
//
// Two ways to get it: std::to_chars where the standard library has it for
// floating point, and one built on snprintf and strtod for toolchains whose
// library lacks it (the browser build's). They print the same text for every
// double; the tests hold one against the other.
std::size_t ShortestDigitsPrintf(double value, char* out);
#if defined(SAPLING_HAVE_FLOAT_TO_CHARS)
std::size_t ShortestDigitsToChars(double value, char* out);
#endif

}  // namespace sapling::core::detail
