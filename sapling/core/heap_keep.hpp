#pragma once

// Keeping the heap between frames: glibc's trim and mmap thresholds set once,
// for the first caller that asks (the first renderer made). A setting of the
// process, not of any backend, so it sits in core. Private to the library;
// the public side is SdlRenderer2DInput::KeepHeap and sdl::IsHeapKept
// (sapling/sdl/render2d.hpp).

#include <cstddef>

namespace sapling::core::detail {

// Memory freed at the top of the heap stays mapped up to this much.
inline constexpr std::size_t kKeptHeapBytes = std::size_t{256} << 20U;
// Blocks from this size on still go to their own mapping and back to the
// system when freed: glibc's own ceiling for its dynamic threshold (32 MiB on
// a 64-bit system), which setting the trim threshold turns off.
inline constexpr std::size_t kOwnMappingBytes = std::size_t{4} * 1024 * 1024 * sizeof(long);

// Whether SAPLING_KEEP_HEAP's value (null when unset) lets the heap be kept:
// "0", "off", "false" and "no", in any case, opt out; anything else does not.
[[nodiscard]] bool KeepHeapAllowedBy(const char* value) noexcept;

// Whether the process's environment already sets glibc's allocator limits
// (MALLOC_TRIM_THRESHOLD_, MALLOC_TOP_PAD_, MALLOC_MMAP_THRESHOLD_,
// MALLOC_MMAP_MAX_, or those tunables in GLIBC_TUNABLES): then they stand.
[[nodiscard]] bool AllocatorTunedByEnvironment() noexcept;

// Whether the settings were applied (by any call of KeepHeapOnce).
[[nodiscard]] bool IsHeapKept() noexcept;

// Called by every renderer made: applies the settings the first time it is
// asked to (`asked`, and the environment allows it), never again. Returns
// whether this call applied them. Safe from any thread.
bool KeepHeapOnce(bool asked) noexcept;

}  // namespace sapling::core::detail
