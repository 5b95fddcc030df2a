/*
 * Loads sounds and music through the backend's decoder and sets them playing on the mixer's
 * voices. A sound is decoded whole at load and its samples are shared with each voice that plays
 * it; music stays encoded, and a fresh stream is opened for each play. Voices are filled and faded
 * under the mixer's mutex, which the device's thread also takes to mix, so files are opened and
 * decoded before it is locked.
 */
#include "audio/engine.hpp"

#include <mutex>
#include <utility>

#include "audio/follow.hpp"
#include "audio/sound_load.hpp"
#include "core/read_file.hpp"
#include "sapling/core/log.hpp"

namespace sapling::audio::detail {

namespace {

class MixedSound final : public Sound {
 public:
  explicit MixedSound(std::shared_ptr<const Pcm> decoded) : pcm(std::move(decoded)) {}
  [[nodiscard]] double GetSeconds() const noexcept override {
    // Frames count stereo pairs, so 24000 of them at 48000 a second give 0.5.
    return static_cast<double>(pcm->frames) / kMixRate;
  }
  std::shared_ptr<const Pcm> pcm;
};

class StreamedMusic final : public Music {
 public:
  StreamedMusic(std::shared_ptr<const std::string> file, double length)
      : bytes(std::move(file)), seconds(length) {}
  [[nodiscard]] double GetSeconds() const noexcept override { return seconds; }
  std::shared_ptr<const std::string> bytes;
  double seconds;
};

class MixingEngine final : public AudioEngine {
 public:
  MixingEngine(std::shared_ptr<Mixer> voices, std::unique_ptr<AudioBackend> device)
      : mixer(std::move(voices)), backend(std::move(device)), followers(*mixer) {}

  [[nodiscard]] bool IsAudible() const noexcept override { return true; }

  [[nodiscard]] std::shared_ptr<Sound> LoadSound(const std::string& path) override;
  [[nodiscard]] std::shared_ptr<Music> LoadMusic(const std::string& path) override;
  PlayHandle Play(const std::shared_ptr<Sound>& sound, const PlayOptions& options) override;
  void PlayMusic(const std::shared_ptr<Music>& music, double fadeSeconds, bool loop) override;

  void StopMusic(double fadeSeconds) override {
    const std::lock_guard lock(mixer->Mutex());
    mixer->FadeOutMusic(FadeFrames(fadeSeconds));
  }
  [[nodiscard]] bool IsMusicPlaying() override {
    const std::lock_guard lock(mixer->Mutex());
    return mixer->IsMusicPlaying();
  }
  // The mixer locks its own mutex in these calls and in `StopAll`; locking it here as well would
  // lock a non-recursive mutex twice.
  void SetBusVolume(Bus bus, double volume) override { mixer->SetBusVolume(bus, volume); }
  [[nodiscard]] double GetBusVolume(Bus bus) const override { return mixer->GetBusVolume(bus); }
  void StopAll() override { mixer->StopAll(); }

 private:
  // Dropped in the reverse order: the followers stop watching, then the
  // device is given back, and only then may the mixer go.
  std::shared_ptr<Mixer> mixer;
  std::unique_ptr<AudioBackend> backend;
  Followers followers;
};

std::shared_ptr<Sound> MixingEngine::LoadSound(const std::string& path) {
  const std::string prefix = "Failed to load sound: ";
  std::string bytes;
  if (const core::Error why = ReadSoundFile(path, kMaxSoundSeconds, bytes)) {
    core::Log(prefix + why.Message());
    return nullptr;
  }
  // Decoded as music is, but all at once.
  std::unique_ptr<SampleStream> stream;
  auto pcm = std::make_shared<Pcm>();
  core::Error why =
      backend->OpenStream(std::make_shared<const std::string>(std::move(bytes)), stream);
  if (!why) {
    why = DecodeWhole(*stream, kMaxSoundSeconds, *pcm);
  }
  if (why) {
    core::Log(prefix + core::detail::Quoted(path) + ": " + why.Message());
    return nullptr;
  }
  return std::make_shared<MixedSound>(std::move(pcm));
}

std::shared_ptr<Music> MixingEngine::LoadMusic(const std::string& path) {
  const std::string prefix = "Failed to load music: ";
  auto bytes = std::make_shared<std::string>();
  if (const core::Error why = ReadSoundFile(path, kMaxMusicSeconds, *bytes)) {
    core::Log(prefix + why.Message());
    return nullptr;
  }
  // Opened once here to judge it; each play opens its own.
  std::unique_ptr<SampleStream> probe;
  if (const core::Error why = backend->OpenStream(bytes, probe)) {
    core::Log(prefix + core::detail::Quoted(path) + ": " + why.Message());
    return nullptr;
  }
  return std::make_shared<StreamedMusic>(std::move(bytes), probe->Seconds());
}

PlayHandle MixingEngine::Play(const std::shared_ptr<Sound>& sound, const PlayOptions& options) {
  // The cast gives null for a null sound and for one that is not a `MixedSound`; both get an empty
  // handle.
  const auto* ours = dynamic_cast<const MixedSound*>(sound.get());
  if (ours == nullptr) {
    return {};
  }
  // `follow` owns the node until this returns, so the reference given to `followers` below stays
  // valid throughout.
  const FollowRequest follow = ReadFollow(options.Follow);
  if (follow.wanted && follow.node == nullptr) {
    return {};  // its node is gone already
  }
  const std::lock_guard lock(mixer->Mutex());
  const std::uint32_t slot = mixer->ClaimEffect();
  // With all 128 effects voices busy the new play is dropped; none already sounding is cut.
  if (slot == kEffectVoices) {
    return {};
  }
  Voice& v = mixer->At(slot);
  v.pcm = ours->pcm;
  v.gain = ClampGain(options.Volume);
  SetVoicePan(v, options.Pan);
  v.loop = options.Loop;
  v.bus = Bus::Effects;
  if (follow.node) {
    v.followPaused = FollowStartsPaused(*follow.node);
    // The voice and its follower start from the same paused value, since `AfterUpdate` goes on to
    // the voices only when a node's state differs from the one recorded.
    followers.Add(options.Follow, *follow.node, v.followPaused, slot, v.generation);
  }
  v.playing = true;
  // `ClaimEffect` moved the generation on, so handles to the slot's earlier plays no longer match
  // it.
  return PlayHandle(mixer, slot, v.generation);
}

void MixingEngine::PlayMusic(const std::shared_ptr<Music>& music, double fadeSeconds, bool loop) {
  const auto* ours = dynamic_cast<const StreamedMusic*>(music.get());
  // Opened before the lock is taken, so the mixing never waits for it.
  std::unique_ptr<SampleStream> stream;
  if (ours != nullptr) {
    if (const core::Error why = backend->OpenStream(ours->bytes, stream)) {
      core::Log("Could not play music: " + why.Message());
    }
  }
  // What a voice let go of is freed after the lock, not while mixing waits.
  std::unique_ptr<SampleStream> released;
  // Declared after `released`, so it is destroyed first and the mutex is free before the old
  // stream is.
  const std::lock_guard lock(mixer->Mutex());
  const std::size_t fade = FadeFrames(fadeSeconds);
  // Must come before `StartMusic`, which makes the new piece the current one; the other way round,
  // the new piece would be faded out. If there is no stream to start, the old piece still fades. A
  // fade of 2 seconds is 96000 frames for both pieces, and 0 cuts straight over.
  mixer->FadeOutMusic(fade);
  if (stream != nullptr) {
    mixer->StartMusic(std::move(stream), fade, loop, released);
  }
}

}  // namespace

// Nothing here connects the two: the backend's device must already be mixing from this same mixer.
std::shared_ptr<AudioEngine> NewMixingEngine(std::shared_ptr<Mixer> mixer,
                                             std::unique_ptr<AudioBackend> backend) {
  return std::make_shared<MixingEngine>(std::move(mixer), std::move(backend));
}

}  // namespace sapling::audio::detail
