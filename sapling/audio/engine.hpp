#pragma once

// The engine a game talks to: loading, plays and their handles (a slot and a
// generation in the mixer), music and its cross-fades, the buses, and sounds
// that follow nodes. It mixes through a backend that already pulls blocks
// from its mixer and decodes the files for it. Private to the library.

#include <memory>
#include <string>

#include "audio/mixer.hpp"
#include "audio/sample_stream.hpp"
#include "sapling/audio/audio.hpp"
#include "sapling/core/error.hpp"

namespace sapling::audio::detail {

// What the engine needs of the backend: a decoder that makes a stream of
// `bytes` at kMixRate, and the device's hold, given back when the backend is
// dropped (after which the device no longer calls the mixer).
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  [[nodiscard]] virtual core::Error OpenStream(std::shared_ptr<const std::string> bytes,
                                               std::unique_ptr<SampleStream>& stream) = 0;
};

// An audible engine over `mixer`, which `backend`'s device mixes from.
[[nodiscard]] std::shared_ptr<AudioEngine> NewMixingEngine(std::shared_ptr<Mixer> mixer,
                                                           std::unique_ptr<AudioBackend> backend);

}  // namespace sapling::audio::detail
