#pragma once

// Sound effects and music. An engine loads sounds and music once and plays
// them fire-and-forget; every play returns a handle that stays safe to keep
// and call after the sound has ended or the engine is gone (it then does
// nothing). Volumes go through three buses: the master bus scales
// everything, the music and effects buses scale their own kind. Calls are
// made on the thread that runs the tree; the mixing runs on the audio
// thread.

#include <cstdint>
#include <memory>
#include <string>

namespace sapling::node {
class Node;
}

namespace sapling::audio {

enum class Bus : std::uint8_t { Master, Music, Effects };

// A decoded sound, shared by every play of it. Made by an engine.
class Sound {
 public:
  virtual ~Sound() = default;
  // Length of one pass through the sound.
  [[nodiscard]] virtual double GetSeconds() const noexcept = 0;
};

// A piece of music: played on the music bus, one piece at a time (two during
// a cross-fade), looping by default.
class Music {
 public:
  virtual ~Music() = default;
  [[nodiscard]] virtual double GetSeconds() const noexcept = 0;
};

namespace detail {

// What a handle calls; the engine's voices behind it check the generation,
// so a handle to a voice that was reused since is ignored.
class Voices {
 public:
  virtual ~Voices() = default;
  virtual void Stop(std::uint32_t slot, std::uint32_t generation) = 0;
  virtual void SetVolume(std::uint32_t slot, std::uint32_t generation, double volume) = 0;
  virtual void SetPan(std::uint32_t slot, std::uint32_t generation, double pan) = 0;
  virtual void SetLoop(std::uint32_t slot, std::uint32_t generation, bool loop) = 0;
  [[nodiscard]] virtual bool IsPlaying(std::uint32_t slot, std::uint32_t generation) = 0;
};

}  // namespace detail

// One play of a sound. A default handle, a handle whose sound ended and a
// handle whose engine was dropped all do nothing and report not playing.
class PlayHandle {
 public:
  PlayHandle() = default;
  PlayHandle(std::weak_ptr<detail::Voices> voices, std::uint32_t slot,
             std::uint32_t generation) noexcept;

  void Stop() const;
  // 0 (silent) to 1 (as loaded), and louder above 1; clamped to [0, 8].
  void SetVolume(double volume) const;
  // -1 fully left, 0 centered (both sides at full volume), 1 fully right.
  void SetPan(double pan) const;
  // A looping sound starts over at its end with no gap; turning looping off
  // lets the pass under way finish.
  void SetLoop(bool loop) const;
  [[nodiscard]] bool IsPlaying() const;

 private:
  std::weak_ptr<detail::Voices> voices;
  std::uint32_t slot = 0;
  std::uint32_t generation = 0;
};

struct PlayOptions {
  double Volume = 1.0;
  double Pan = 0.0;
  bool Loop = false;
  // When set, the sound follows this node: it is paused while the node is
  // not processing, and stopped when the node is freed (detached with Free,
  // or destroyed). Checked after each update pass of the tree.
  std::weak_ptr<node::Node> Follow;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;

  // False when the engine plays nothing (no audio device, or sound not built
  // in); every call still works and does nothing.
  [[nodiscard]] virtual bool IsAudible() const noexcept = 0;

  // A WAV, OGG or FLAC file at 8 kHz to 384 kHz (any other rate is refused),
  // read and decoded once. A missing or bad file logs one line and gives
  // null; playing null does nothing. Music is held to the same rates.
  [[nodiscard]] virtual std::shared_ptr<Sound> LoadSound(const std::string& path) = 0;
  [[nodiscard]] virtual std::shared_ptr<Music> LoadMusic(const std::string& path) = 0;

  // Plays on the effects bus. Returns a handle that does nothing when the
  // sound is null, the engine is silent or every voice is busy.
  virtual PlayHandle Play(const std::shared_ptr<Sound>& sound, const PlayOptions& options) = 0;
  PlayHandle Play(const std::shared_ptr<Sound>& sound) { return Play(sound, PlayOptions{}); }

  // Starts `music`. With `fadeSeconds` above 0 the piece playing fades out
  // while the new one fades in over that time, at equal power (cos and sin of
  // the same quarter turn); with 0 the new piece replaces the old at once.
  // Music has two voices of its own, never the effects': a piece started
  // while two are sounding cuts the quieter of them, so a burst of calls
  // ends with the last piece asked for.
  virtual void PlayMusic(const std::shared_ptr<Music>& music, double fadeSeconds, bool loop) = 0;
  void PlayMusic(const std::shared_ptr<Music>& music) { PlayMusic(music, 0.0, true); }
  virtual void StopMusic(double fadeSeconds) = 0;
  [[nodiscard]] virtual bool IsMusicPlaying() = 0;

  // 0 to 1 (and up to 8 for a boost); every bus starts at 1.
  virtual void SetBusVolume(Bus bus, double volume) = 0;
  [[nodiscard]] virtual double GetBusVolume(Bus bus) const = 0;

  // Stops every sound and the music.
  virtual void StopAll() = 0;
};

// An engine that plays nothing, for games run without sound.
[[nodiscard]] std::shared_ptr<AudioEngine> NewSilentAudioEngine();

}  // namespace sapling::audio
