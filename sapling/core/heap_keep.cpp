#include "core/heap_keep.hpp"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "core/switch.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sapling::core::detail {
namespace {

// Set once the settings were applied; never cleared.
std::atomic<bool> kept{false};
// Taken by the one call that applies them, so two renderers made at once on
// two threads never both call mallopt.
std::atomic<bool> claimed{false};

bool Apply() noexcept {
#if defined(__GLIBC__)
  // The mmap threshold first: setting either turns glibc's dynamic thresholds
  // off, and without it large blocks would stay at the 128 KiB start and be
  // mapped and faulted in afresh each frame.
  if (mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 0) {
    return false;
  }
  return mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptHeapBytes)) != 0;
#else
  // No such setting here (the browser's allocator grows and never shrinks).
  return false;
#endif
}

}  // namespace

bool IsHeapKept() noexcept { return kept.load(std::memory_order_acquire); }

bool KeepHeapAllowedBy(const char* value) noexcept { return SwitchAllows(value); }

bool AllocatorTunedByEnvironment() noexcept {
  for (const char* name : {"MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_", "MALLOC_MMAP_THRESHOLD_",
                           "MALLOC_MMAP_MAX_"}) {
    if (std::getenv(name) != nullptr) {
      return true;
    }
  }
  const char* const tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) {
    return false;
  }
  const std::string_view text(tunables);
  for (std::string_view name : {"glibc.malloc.trim_threshold", "glibc.malloc.top_pad",
                                "glibc.malloc.mmap_threshold", "glibc.malloc.mmap_max"}) {
    if (text.find(name) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool KeepHeapOnce(bool asked) noexcept {
  if (!asked || IsHeapKept()) {
    return false;
  }
  // Read at each renderer's making, so a game may set it before its first.
  if (!KeepHeapAllowedBy(std::getenv("SAPLING_KEEP_HEAP")) || AllocatorTunedByEnvironment()) {
    return false;
  }
  if (claimed.exchange(true, std::memory_order_acq_rel)) {
    return false;
  }
  if (!Apply()) {
    // Left for a later renderer to try again.
    claimed.store(false, std::memory_order_release);
    return false;
  }
  kept.store(true, std::memory_order_release);
  return true;
}

}  // namespace sapling::core::detail
