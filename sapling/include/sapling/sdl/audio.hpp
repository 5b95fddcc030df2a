#pragma once

// The audio engine on SDL's audio device, which its mixer fills, with
// libsndfile's decoders. Making one starts SDL's audio subsystem (nothing
// else does) and dropping it gives it back.

#include <memory>

#include "sapling/audio/audio.hpp"

namespace sapling::sdl {

// Always returns an engine. With no audio device (none found, SDL's dummy
// driver, or a build without sound) it logs one line and returns one that
// plays nothing.
[[nodiscard]] std::shared_ptr<audio::AudioEngine> NewSdlAudioEngine();

}  // namespace sapling::sdl
