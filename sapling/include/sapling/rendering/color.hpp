#pragma once

#include <cstdint>

namespace sapling::rendering {

// A color with alpha, each channel 0 to 255. As a tint it multiplies what is
// drawn (opaque white leaves it as it is) and A fades it.
struct Color {
  std::uint8_t R = 255;
  std::uint8_t G = 255;
  std::uint8_t B = 255;
  std::uint8_t A = 255;

  friend constexpr bool operator==(const Color&, const Color&) = default;
};

// X11's headers define None as a macro: stepped around as FrameStep does,
// with Opaque the spelling that works after them.
#pragma push_macro("None")
#undef None

// How a draw combines with what is already there.
enum class BlendMode : std::uint8_t {
  Blend,          // alpha blending: source over destination (the default)
  Add,            // source times alpha added to the destination: glows, sparks
  Multiply,       // destination times source: shadows, tinted light
  Opaque,         // source replaces destination, alpha included
  None = Opaque,  // the same; unusable where X11's None macro is defined
};

#pragma pop_macro("None")

}  // namespace sapling::rendering
