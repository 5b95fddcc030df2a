#pragma once

// Judging a sound file's bytes before the decoder sees them: what format it
// is, and how long it says it is, so a file that claims hours of sound is
// refused before any of it is decoded. Pure functions; private to the library.

#include <cstdint>
#include <string_view>

#include "sapling/core/error.hpp"

namespace sapling::audio::detail {

enum class SoundFormat : std::uint8_t { Unknown, Wav, Ogg, Flac };

struct SoundClaim {
  SoundFormat Format = SoundFormat::Unknown;
  double Seconds = 0;  // as the file's headers state it
};

[[nodiscard]] SoundFormat SniffSound(std::string_view bytes) noexcept;

// No error when the headers are whole and claim at most `maxSeconds`; else
// why not. `claim` is filled as far as the headers go.
[[nodiscard]] core::Error CheckSound(std::string_view bytes, double maxSeconds, SoundClaim& claim);

}  // namespace sapling::audio::detail
