#pragma once

// The mixer: a fixed set of voices, each a sound or a music stream with its
// gain, pan, loop and fade, added together through the three buses into the
// device's blocks. The device's thread calls `Mix`; the main thread changes
// voices under the same mutex. Pure arithmetic, no backend. Private to the
// library.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/sample_stream.hpp"
#include "sapling/audio/audio.hpp"

namespace sapling::audio::detail {

// Everything is mixed at one format, the decoder converting each sound to it
// once when it is loaded.
constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;
constexpr std::uint32_t kEffectVoices = 128;
// Music has two voices of its own, the piece playing and the one fading out
// of a cross-fade, after the effects' ones: neither kind can starve the other.
constexpr std::uint32_t kMusicVoices = 2;
constexpr std::uint32_t kVoiceSlots = kEffectVoices + kMusicVoices;
// The most frames a stream is pulled for at a time.
constexpr std::size_t kScratchFrames = 4096;

// A sound decoded whole: interleaved stereo at kMixRate.
struct Pcm {
  std::vector<float> samples;
  std::size_t frames = 0;
};

enum class Fade : std::uint8_t { Steady, In, Out };

struct Voice {
  // Made and released by the main thread only; a voice has one of the two.
  std::shared_ptr<const Pcm> pcm;
  std::unique_ptr<SampleStream> stream;
  std::size_t frame = 0;
  float gain = 1;
  float left = 1;
  float right = 1;
  Bus bus = Bus::Effects;
  bool loop = false;
  bool playing = false;
  bool followPaused = false;
  Fade fade = Fade::Steady;
  std::size_t fadeFrames = 0;
  std::size_t fadeAt = 0;
  std::uint32_t generation = 0;
};

// `v` held to [lo, hi]; NaN gives `lo`.
[[nodiscard]] float ClampTo(double v, double lo, double hi);
// A gain as a handle or a bus takes it: [0, 8].
[[nodiscard]] inline float ClampGain(double volume) { return ClampTo(volume, 0.0, 8.0); }
// The pan law: a balance, the center keeping both sides whole.
void SetVoicePan(Voice& v, double pan);
// A fade's length in frames, at most an hour; 0 for none.
[[nodiscard]] std::size_t FadeFrames(double seconds);

class Mixer final : public Voices {
 public:
  // What a handle calls; each takes the lock.
  void Stop(std::uint32_t slot, std::uint32_t generation) override;
  void SetVolume(std::uint32_t slot, std::uint32_t generation, double volume) override;
  void SetPan(std::uint32_t slot, std::uint32_t generation, double pan) override;
  void SetLoop(std::uint32_t slot, std::uint32_t generation, bool loop) override;
  [[nodiscard]] bool IsPlaying(std::uint32_t slot, std::uint32_t generation) override;

  // Adds every sounding voice into `out` (`frames` stereo frames), then
  // holds the sum to [-1, 1]. Takes the lock; allocates nothing.
  void Mix(float* out, std::size_t frames);

  void SetBusVolume(Bus bus, double volume);
  [[nodiscard]] float GetBusVolume(Bus bus) const;
  void StopAll();

  // The rest is called with `Mutex()` held.
  [[nodiscard]] std::mutex& Mutex() const { return mutex; }
  // The voice behind a handle, if it is the same play and still on.
  [[nodiscard]] Voice* Live(std::uint32_t slot, std::uint32_t generation);
  [[nodiscard]] Voice& At(std::uint32_t slot) { return voices.at(slot); }
  // A free effects voice, its last sound let go of; kEffectVoices when all
  // are busy.
  [[nodiscard]] std::uint32_t ClaimEffect();
  // Starts a piece on a music voice, fading in over `fade` frames, after the
  // one playing was told to fade out (`FadeOutMusic`). What the voice held
  // goes to `released`, for the caller to free after the lock.
  void StartMusic(std::unique_ptr<SampleStream> stream, std::size_t fade, bool loop,
                  std::unique_ptr<SampleStream>& released);
  // The piece playing fades out over `fade` frames from the gain it has
  // now, or stops at once for 0.
  void FadeOutMusic(std::size_t fade);
  [[nodiscard]] bool IsMusicPlaying() { return Live(musicSlot, musicGeneration) != nullptr; }

 private:
  void mixStream(Voice& v, float* out, std::size_t frames, float g);
  static void mixPcm(Voice& v, float* out, std::size_t frames, float g);
  static std::size_t addFrames(Voice& v, float* out, const float* data, std::size_t n,
                               std::size_t from, float g);
  std::uint32_t claimMusic(std::unique_ptr<SampleStream>& released);

  mutable std::mutex mutex;
  std::array<Voice, kVoiceSlots> voices{};
  std::array<float, 3> busGain{1.0F, 1.0F, 1.0F};
  std::uint32_t next = 0;
  std::uint32_t musicSlot = kVoiceSlots;  // none yet
  std::uint32_t musicGeneration = 0;
  std::vector<float> scratch = std::vector<float>(kScratchFrames * kMixChannels);
};

}  // namespace sapling::audio::detail
