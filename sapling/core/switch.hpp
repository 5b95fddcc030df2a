#pragma once

// The library's environment switches (SAPLING_KEEP_HEAP, SAPLING_BATCH_DRAWS,
// SAPLING_FILL_STANDARD_STREAMS): one rule for what their values mean.

namespace sapling::core::detail {

// Whether a switch's value leaves its behavior on: unset, or anything but
// 0, off, false or no (in any case).
[[nodiscard]] bool SwitchAllows(const char* value) noexcept;

}  // namespace sapling::core::detail
