#pragma once

// One play of a piece of music, decoded as it is mixed: the file's bytes
// (read once, shared by every play) through libsndfile, converted to the
// mixer's format and rate by an SDL audio stream. Files at 8 kHz to 384 kHz
// are accepted, and each block handed to the converter is small enough that
// what it makes of it stays small at any ratio of two such rates. Private to
// the library.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_stream.hpp"

struct sf_private_tag;
struct _SDL_AudioStream;  // NOLINT(bugprone-reserved-identifier): SDL's own name

namespace sapling::sdl::detail {

struct MusicStreamIo;

class MusicStream final : public audio::detail::SampleStream {
 public:
  // The sample rates a file may have, in Hz, both ends included.
  static constexpr int kMinRate = 8000;
  static constexpr int kMaxRate = 384000;

  // Null, with `why` set, when the bytes are not music the decoder can read
  // or convert, or their rate is outside the range above. Decodes a first
  // block to be sure there is sound in it.
  [[nodiscard]] static std::unique_ptr<MusicStream> Open(std::shared_ptr<const std::string> bytes,
                                                         int rate, std::string& why);
  ~MusicStream() override;
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Frames in one pass at the file's own rate, and that rate.
  [[nodiscard]] double Seconds() const noexcept override { return seconds; }

  // Up to `frames` stereo float frames into `out`; fewer only at the end (a
  // decoding error ends the piece too). `loop` starts the file over at its
  // end with nothing lost or added at the seam. Allocates nothing once warm.
  std::size_t Pull(float* out, std::size_t frames, bool loop) override;

 private:
  friend struct MusicStreamIo;
  MusicStream() = default;
  bool refill(bool loop);

  std::shared_ptr<const std::string> bytes;
  std::size_t at = 0;  // the decoder's read position in `bytes`
  sf_private_tag* file = nullptr;
  _SDL_AudioStream* convert = nullptr;
  std::vector<float> block;
  std::size_t blockFrames = 0;  // read and converted at a time
  std::size_t silenceLeft = 0;  // frames of silence still to push the tail out
  int channels = 0;
  int inRate = 0;
  int outRate = 0;
  double seconds = 0;
  std::size_t sinceStart = 0;  // frames decoded since the file last started
  // Frames decoded and given out over the whole play: at the end the output
  // is held to the decoded length at the new rate, so the silence that
  // pushes the converter's tail out is not played.
  std::size_t decoded = 0;
  std::size_t produced = 0;
  std::size_t limit = static_cast<std::size_t>(-1);
  bool ended = false;  // the file gave its last frame
  bool drained = false;
};

}  // namespace sapling::sdl::detail
