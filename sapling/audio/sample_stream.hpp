#pragma once

// A source of stereo float frames at the mixer's rate, pulled by a voice as
// it is mixed: a piece of music decoded as it plays. The backend makes them
// (`sdl/music_stream`); the mixer and the loader only pull. Private to the
// library.

#include <cstddef>

namespace sapling::audio::detail {

class SampleStream {
 public:
  virtual ~SampleStream() = default;
  // Up to `frames` stereo float frames into `out`; fewer only at the end.
  // `loop` starts the piece over at its end with nothing lost or added.
  virtual std::size_t Pull(float* out, std::size_t frames, bool loop) = 0;
  // One pass's length as the file states it.
  [[nodiscard]] virtual double Seconds() const noexcept = 0;
};

}  // namespace sapling::audio::detail
