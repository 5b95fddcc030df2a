#include "sapling/core/frame_delta.hpp"

#include <cmath>

namespace sapling::core {

namespace detail {
double publishedFrameDelta =
    kFixedFrameDelta;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
}  // namespace detail

void PublishFrameDelta(double seconds) noexcept {
  detail::publishedFrameDelta = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void ClearFrameDelta() noexcept { detail::publishedFrameDelta = kFixedFrameDelta; }

}  // namespace sapling::core
