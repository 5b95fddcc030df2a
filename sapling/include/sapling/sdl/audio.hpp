#pragma once

// The audio engine: SDL_mixer's device and mixing hook, libsndfile's
// decoders. Making one starts SDL's audio subsystem (nothing else does) and
// dropping it gives it back.

#include <memory>

#include "sapling/audio/audio.hpp"

namespace sapling::sdl {

// Always returns an engine. With no audio device (none found, SDL's dummy
// driver, or a build without sound) it logs one line and returns one that
// plays nothing.
[[nodiscard]] std::shared_ptr<audio::AudioEngine> NewSdlAudioEngine();

}  // namespace sapling::sdl
