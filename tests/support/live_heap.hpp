#pragma once

// Bytes the allocator has handed out and not had back: under AddressSanitizer
// its runtime's own count, otherwise glibc's.

#include <malloc.h>

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAPLING_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SAPLING_TEST_ASAN)
#define SAPLING_TEST_ASAN 1
#endif
#if defined(SAPLING_TEST_ASAN)
// Its header is not always installed.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace sapling::test {

inline std::size_t LiveHeapBytes() {
#if defined(SAPLING_TEST_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace sapling::test
