#pragma once

// A stream of one level for the mixer and the loader, without a decoder: a
// given number of frames, then its end (or its start again, looping).

#include <algorithm>
#include <cstddef>

#include "audio/sample_stream.hpp"

namespace sapling::test {

class LevelStream final : public audio::detail::SampleStream {
 public:
  LevelStream(float levelIn, std::size_t framesIn) : level(levelIn), frames(framesIn) {}
  std::size_t Pull(float* out, std::size_t want, bool loop) override {
    std::size_t done = 0;
    while (done < want) {
      if (at == frames) {
        if (!loop || frames == 0) {
          break;
        }
        at = 0;
      }
      const std::size_t n = std::min(want - done, frames - at);
      std::fill(out + 2 * done, out + 2 * (done + n), level);
      done += n;
      at += n;
    }
    return done;
  }
  [[nodiscard]] double Seconds() const noexcept override { return 0; }

 private:
  float level;
  std::size_t frames;
  std::size_t at = 0;
};

}  // namespace sapling::test
