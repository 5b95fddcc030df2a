#include "sapling/sdl/audio.hpp"

#include "sapling/core/log.hpp"

#if SAPLING_WITH_AUDIO

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "audio/sound_check.hpp"
#include "core/read_file.hpp"
#include "node/after_update.hpp"
#include "sapling/node/node.hpp"
#include "sdl/music_stream.hpp"

namespace sapling::sdl {

namespace {

// Everything is mixed at one format, the decoder converting each sound to it
// once when it is loaded.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kDeviceFrames = 1024;
constexpr std::uint32_t kVoices = 128;  // for effects
// Music has two voices of its own, the piece playing and the one fading out
// of a cross-fade, after the effects' ones: neither kind can starve the other.
constexpr std::uint32_t kMusicVoices = 2;
constexpr std::uint32_t kSlots = kVoices + kMusicVoices;
// Decoded sounds are float stereo at kRate, 384 KB a second: these bound
// what one file may cost before its bytes reach the decoder.
constexpr std::uint64_t kMaxSoundFileBytes = 64ULL << 20U;
constexpr double kMaxSoundSeconds = 120.0;
// Music is decoded as it plays, so only its file is held.
constexpr double kMaxMusicSeconds = 24.0 * 3600;
constexpr std::size_t kScratchFrames = 4096;

// Only one engine may hold SDL_mixer's one device at a time.
bool deviceTaken = false;

struct Pcm {
  std::vector<float> samples;  // interleaved stereo
  std::size_t frames = 0;
};

class SdlSound final : public audio::Sound {
 public:
  explicit SdlSound(std::shared_ptr<const Pcm> pcm) : pcm(std::move(pcm)) {}
  [[nodiscard]] double GetSeconds() const noexcept override {
    return static_cast<double>(pcm->frames) / kRate;
  }
  std::shared_ptr<const Pcm> pcm;
};

class SdlMusic final : public audio::Music {
 public:
  SdlMusic(std::shared_ptr<const std::string> bytes, double seconds)
      : bytes(std::move(bytes)), seconds(seconds) {}
  [[nodiscard]] double GetSeconds() const noexcept override { return seconds; }
  std::shared_ptr<const std::string> bytes;
  double seconds;
};

enum class Fade : std::uint8_t { Steady, In, Out };

struct Voice {
  // Made and released by the main thread only; a voice has one of the two.
  std::shared_ptr<const Pcm> pcm;
  std::unique_ptr<sdl::detail::MusicStream> stream;
  std::size_t frame = 0;
  float gain = 1;
  float left = 1;
  float right = 1;
  audio::Bus bus = audio::Bus::Effects;
  bool loop = false;
  bool playing = false;
  bool followPaused = false;
  Fade fade = Fade::Steady;
  std::size_t fadeFrames = 0;
  std::size_t fadeAt = 0;
  std::uint32_t generation = 0;
};

float Clamp(double v, double lo, double hi) {
  if (!(v >= lo)) {  // NaN too
    return static_cast<float>(lo);
  }
  return static_cast<float>(std::min(v, hi));
}

class SdlVoices final : public audio::detail::Voices {
 public:
  void Stop(std::uint32_t slot, std::uint32_t generation) override {
    const std::lock_guard lock(mutex);
    if (Voice* v = live(slot, generation)) {
      v->playing = false;
    }
  }
  void SetVolume(std::uint32_t slot, std::uint32_t generation, double volume) override {
    const std::lock_guard lock(mutex);
    if (Voice* v = live(slot, generation)) {
      v->gain = Clamp(volume, 0.0, 8.0);
    }
  }
  void SetPan(std::uint32_t slot, std::uint32_t generation, double pan) override {
    const std::lock_guard lock(mutex);
    if (Voice* v = live(slot, generation)) {
      setPan(*v, pan);
    }
  }
  void SetLoop(std::uint32_t slot, std::uint32_t generation, bool loop) override {
    const std::lock_guard lock(mutex);
    if (Voice* v = live(slot, generation)) {
      v->loop = loop;
    }
  }
  [[nodiscard]] bool IsPlaying(std::uint32_t slot, std::uint32_t generation) override {
    const std::lock_guard lock(mutex);
    return live(slot, generation) != nullptr;
  }

  static void setPan(Voice& v, double pan) {
    const float p = Clamp(pan, -1.0, 1.0);
    // A balance: the centre keeps both sides whole.
    v.left = std::min(1.0F, 1.0F - p);
    v.right = std::min(1.0F, 1.0F + p);
  }

  // The voice behind a handle, if it is the same play and still on.
  Voice* live(std::uint32_t slot, std::uint32_t generation) {
    if (slot >= kSlots || voices[slot].generation != generation || !voices[slot].playing) {
      return nullptr;
    }
    return &voices[slot];
  }

  // A free effects voice, its last sound let go of; kVoices when all are busy.
  std::uint32_t claim() {
    for (std::uint32_t i = 0; i < kVoices; ++i) {
      Voice& v = voices[(next + i) % kVoices];
      if (!v.playing) {
        const std::uint32_t slot = (next + i) % kVoices;
        next = slot + 1;
        const std::uint32_t generation = v.generation + 1;
        v = Voice{};
        v.generation = generation;
        return slot;
      }
    }
    return kVoices;
  }

  static void MixInto(void* self, Uint8* stream, int len) {
    static_cast<SdlVoices*>(self)->mix(reinterpret_cast<float*>(stream),
                                       static_cast<std::size_t>(len) / (sizeof(float) * kChannels));
  }

  void mix(float* out, std::size_t frames) {
    const std::lock_guard lock(mutex);
    const float master = busGain[static_cast<int>(audio::Bus::Master)];
    for (Voice& v : voices) {
      if (!v.playing || v.followPaused) {
        continue;
      }
      const float g = v.gain * busGain[static_cast<int>(v.bus)] * master;
      if (v.stream) {
        for (std::size_t at = 0; at < frames && v.playing;) {
          const std::size_t want = std::min(frames - at, kScratchFrames);
          const std::size_t got = v.stream->Pull(scratch.data(), want, v.loop);
          addFrames(v, out + 2 * at, scratch.data(), got, 0, g);
          if (got < want) {
            v.playing = false;
          }
          at += got;
        }
        continue;
      }
      const float* data = v.pcm->samples.data();
      const std::size_t total = v.pcm->frames;
      for (std::size_t at = 0; at < frames && v.playing;) {
        if (v.frame >= total) {
          if (!v.loop || total == 0) {
            v.playing = false;
            break;
          }
          v.frame = 0;  // the seam: the next frame is the first, no gap
        }
        const std::size_t n = std::min(frames - at, total - v.frame);
        at += addFrames(v, out + 2 * at, data, n, v.frame, g);
      }
    }
    for (std::size_t i = 0; i < frames * kChannels; ++i) {
      out[i] = std::clamp(out[i], -1.0F, 1.0F);
    }
  }

  // Adds `n` frames of `data` from frame `from` into `out`, through the
  // voice's gain, pan and fade; a fade-out that ends stops the voice.
  // Returns the frames taken, and moves a sound's place on.
  static std::size_t addFrames(Voice& v, float* out, const float* data, std::size_t n,
                               std::size_t from, float g) {
    const float gl = g * v.left;
    const float gr = g * v.right;
    std::size_t i = 0;
    for (; i < n; ++i) {
      float f = 1.0F;
      if (v.fade != Fade::Steady) {
        if (v.fadeAt > v.fadeFrames) {
          if (v.fade == Fade::Out) {
            v.playing = false;
            break;
          }
          v.fade = Fade::Steady;
        } else {
          const double quarter = std::numbers::pi / 2 * static_cast<double>(v.fadeAt) /
                                 static_cast<double>(v.fadeFrames);
          f = static_cast<float>(v.fade == Fade::In ? std::sin(quarter) : std::cos(quarter));
          ++v.fadeAt;
        }
      }
      out[2 * i] += data[2 * (from + i)] * gl * f;
      out[2 * i + 1] += data[2 * (from + i) + 1] * gr * f;
    }
    if (!v.stream) {
      v.frame += i;
    }
    return i;
  }

  std::mutex mutex;
  std::array<Voice, kSlots> voices{};
  std::array<float, 3> busGain{1.0F, 1.0F, 1.0F};
  std::uint32_t next = 0;
  std::vector<float> scratch = std::vector<float>(kScratchFrames * kChannels);
};

class SdlAudioEngine final : public audio::AudioEngine, public node::detail::AfterUpdateWatcher {
 public:
  SdlAudioEngine() : voices(std::make_shared<SdlVoices>()) {
    followers.reserve(kVoices + 1);
    Mix_SetPostMix(&SdlVoices::MixInto, voices.get());
    node::detail::AddAfterUpdateWatcher(this);
  }

  ~SdlAudioEngine() override {
    node::detail::RemoveAfterUpdateWatcher(this);
    // Once this returns the audio thread no longer mixes our voices.
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceTaken = false;
  }
  SdlAudioEngine(const SdlAudioEngine&) = delete;
  SdlAudioEngine& operator=(const SdlAudioEngine&) = delete;

  [[nodiscard]] bool IsAudible() const noexcept override { return true; }

  [[nodiscard]] std::shared_ptr<audio::Sound> LoadSound(const std::string& path) override {
    return load(path, "sound", kMaxSoundSeconds);
  }
  [[nodiscard]] std::shared_ptr<audio::Music> LoadMusic(const std::string& path) override {
    const std::string prefix = "Failed to load music: ";
    auto bytes = std::make_shared<std::string>();
    if (!readChecked(path, prefix, kMaxMusicSeconds, *bytes)) {
      return nullptr;
    }
    // Opened once here to judge it; each play opens its own.
    std::string why;
    const auto probe = sdl::detail::MusicStream::Open(bytes, kRate, why);
    if (probe == nullptr) {
      core::Log(prefix + core::detail::Quoted(path) + ": " + why);
      return nullptr;
    }
    return std::make_shared<SdlMusic>(std::move(bytes), probe->Seconds());
  }

  audio::PlayHandle Play(const std::shared_ptr<audio::Sound>& sound,
                         const audio::PlayOptions& options) override {
    const auto* ours = dynamic_cast<const SdlSound*>(sound.get());
    if (ours == nullptr) {
      return {};
    }
    const std::shared_ptr<node::Node> follow = options.Follow.lock();
    // A weak link that was never set shares no owner with an empty one.
    const std::weak_ptr<node::Node> unset;
    const bool wantsFollow =
        options.Follow.owner_before(unset) || unset.owner_before(options.Follow);
    if (wantsFollow && follow == nullptr) {
      return {};  // its node is gone already
    }
    const std::lock_guard lock(voices->mutex);
    const std::uint32_t slot = voices->claim();
    if (slot == kVoices) {
      return {};
    }
    Voice& v = voices->voices[slot];
    v.pcm = ours->pcm;
    v.gain = Clamp(options.Volume, 0.0, 8.0);
    SdlVoices::setPan(v, options.Pan);
    v.loop = options.Loop;
    v.bus = audio::Bus::Effects;
    if (follow) {
      pruneFollowers();
      v.followPaused = !follow->IsProcessing();
      followers.push_back(Follower{options.Follow, follow.get(), follow->GetParent() != nullptr,
                                   v.followPaused, false, slot, v.generation});
    }
    v.playing = true;
    return audio::PlayHandle(voices, slot, v.generation);
  }

  void PlayMusic(const std::shared_ptr<audio::Music>& music, double fadeSeconds,
                 bool loop) override {
    const auto* ours = dynamic_cast<const SdlMusic*>(music.get());
    // Opened before the lock is taken, so the mixing never waits for it.
    std::string why;
    std::unique_ptr<sdl::detail::MusicStream> stream;
    if (ours != nullptr) {
      stream = sdl::detail::MusicStream::Open(ours->bytes, kRate, why);
      if (stream == nullptr) {
        core::Log("Could not play music: " + why);
      }
    }
    // What a voice let go of is freed after the lock, not while mixing waits.
    std::unique_ptr<sdl::detail::MusicStream> released;
    const std::lock_guard lock(voices->mutex);
    const std::size_t fade = fadeFrames(fadeSeconds);
    fadeOutMusic(fade);
    if (stream == nullptr) {
      return;
    }
    const std::uint32_t slot = claimMusic(released);
    Voice& v = voices->voices[slot];
    v.stream = std::move(stream);
    v.bus = audio::Bus::Music;
    v.loop = loop;
    if (fade > 0) {
      v.fade = Fade::In;
      v.fadeFrames = fade;
    }
    v.playing = true;
    musicSlot = slot;
    musicGeneration = v.generation;
  }

  void StopMusic(double fadeSeconds) override {
    const std::lock_guard lock(voices->mutex);
    fadeOutMusic(fadeFrames(fadeSeconds));
  }

  [[nodiscard]] bool IsMusicPlaying() override {
    const std::lock_guard lock(voices->mutex);
    return voices->live(musicSlot, musicGeneration) != nullptr;
  }

  void SetBusVolume(audio::Bus bus, double volume) override {
    const std::lock_guard lock(voices->mutex);
    voices->busGain.at(static_cast<std::size_t>(bus)) = Clamp(volume, 0.0, 8.0);
  }
  [[nodiscard]] double GetBusVolume(audio::Bus bus) const override {
    const std::lock_guard lock(voices->mutex);
    return voices->busGain.at(static_cast<std::size_t>(bus));
  }

  void StopAll() override {
    const std::lock_guard lock(voices->mutex);
    for (Voice& v : voices->voices) {
      v.playing = false;
    }
  }

  // Followed sounds: paused while their node does not process, stopped once
  // it is freed. Runs after each update pass, on the thread that owns the
  // nodes: a node not expired now stays alive for the whole call. Takes the
  // voices' lock only when something changed; allocates nothing.
  void AfterUpdate() noexcept override {
    bool changed = false;
    for (Follower& f : followers) {
      const bool freed = f.node.expired() || (f.hadParent && f.raw->GetParent() == nullptr);
      const bool paused = !freed && !f.raw->IsProcessing();
      f.hadParent = f.hadParent || (!freed && f.raw->GetParent() != nullptr);
      if (freed != f.freed || paused != f.paused) {
        f.freed = freed;
        f.paused = paused;
        changed = true;
      }
    }
    if (!changed) {
      return;
    }
    const std::lock_guard lock(voices->mutex);
    for (std::size_t i = 0; i < followers.size();) {
      Follower& f = followers[i];
      Voice* v = voices->live(f.slot, f.generation);
      if (v != nullptr && f.freed) {
        v->playing = false;
      }
      if (v == nullptr || f.freed) {
        f = followers.back();
        followers.pop_back();
        continue;
      }
      v->followPaused = f.paused;
      ++i;
    }
  }

  // Drops the followers whose sound has ended; with the voices locked.
  void pruneFollowers() {
    for (std::size_t i = 0; i < followers.size();) {
      if (voices->live(followers[i].slot, followers[i].generation) == nullptr) {
        followers[i] = followers.back();
        followers.pop_back();
      } else {
        ++i;
      }
    }
  }

 private:
  struct Follower {
    std::weak_ptr<node::Node> node;
    node::Node* raw = nullptr;  // used only while `node` has not expired
    bool hadParent = false;
    bool paused = false;
    bool freed = false;
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
  };

  static std::size_t fadeFrames(double seconds) {
    return seconds > 0 ? static_cast<std::size_t>(std::min(seconds, 3600.0) * kRate) : 0;
  }

  // How loud a voice's fade has it now, 0 to 1.
  static double fadeGain(const Voice& v) {
    if (v.fade == Fade::Steady) {
      return 1.0;
    }
    const double quarter = std::numbers::pi / 2 *
                           static_cast<double>(std::min(v.fadeAt, v.fadeFrames)) /
                           static_cast<double>(v.fadeFrames);
    return v.fade == Fade::In ? std::sin(quarter) : std::cos(quarter);
  }

  // A music voice for a new piece, with the voices locked: a free one, or,
  // when a piece is already fading out beside the one just told to, the
  // quieter of the two, cut (the louder fades on), so a burst of calls
  // leaves the first piece fading out and the last fading in.
  std::uint32_t claimMusic(std::unique_ptr<sdl::detail::MusicStream>& released) {
    std::uint32_t slot = kVoices;
    for (std::uint32_t i = kVoices; i < kSlots; ++i) {
      if (!voices->voices[i].playing) {
        slot = i;
        break;
      }
      if (fadeGain(voices->voices[i]) < fadeGain(voices->voices[slot])) {
        slot = i;
      }
    }
    Voice& v = voices->voices[slot];
    released = std::move(v.stream);
    const std::uint32_t generation = v.generation + 1;
    v = Voice{};
    v.generation = generation;
    return slot;
  }

  // Called with the voices locked.
  void fadeOutMusic(std::size_t fade) {
    Voice* v = voices->live(musicSlot, musicGeneration);
    if (v == nullptr) {
      return;
    }
    if (fade == 0) {
      v->playing = false;
      return;
    }
    // From the gain it has now, so a fade-in cut short does not jump.
    double now = 1.0;
    if (v->fade == Fade::In) {
      now = static_cast<double>(std::min(v->fadeAt, v->fadeFrames)) /
            static_cast<double>(v->fadeFrames);
    } else if (v->fade == Fade::Out) {
      return;
    }
    v->fade = Fade::Out;
    v->fadeFrames = fade;
    v->fadeAt = static_cast<std::size_t>((1.0 - now) * static_cast<double>(fade));
  }

  // The file read once and its headers judged; logs why not.
  static bool readChecked(const std::string& path, const std::string& prefix, double maxSeconds,
                          std::string& bytes) {
    if (const core::Error why =
            core::detail::ReadSmallFile(path, kMaxSoundFileBytes, "a sound file", bytes)) {
      core::Log(prefix + why.Message());
      return false;
    }
    audio::detail::SoundClaim claim;
    if (std::string why = audio::detail::CheckSound(bytes, maxSeconds, claim); !why.empty()) {
      core::Log(prefix + core::detail::Quoted(path) + ": " + why);
      return false;
    }
    return true;
  }

  static std::shared_ptr<SdlSound> load(const std::string& path, const std::string& what,
                                        double maxSeconds) {
    const std::string prefix = "Failed to load " + what + ": ";
    std::string bytes;
    if (!readChecked(path, prefix, maxSeconds, bytes)) {
      return nullptr;
    }
    // Decoded as music is, but all at once, and held to the bound as it
    // goes: headers that understate cost no more than the bound.
    std::string why;
    const auto stream = sdl::detail::MusicStream::Open(
        std::make_shared<const std::string>(std::move(bytes)), kRate, why);
    if (stream == nullptr) {
      core::Log(prefix + core::detail::Quoted(path) + ": " + why);
      return nullptr;
    }
    const auto most = static_cast<std::size_t>((maxSeconds + 1.0) * kRate);
    auto pcm = std::make_shared<Pcm>();
    pcm->samples.resize(
        std::min(most, static_cast<std::size_t>(stream->Seconds() * kRate) + kScratchFrames) *
        kChannels);
    for (;;) {
      if (pcm->frames == pcm->samples.size() / kChannels) {
        if (pcm->frames >= most) {
          core::Log(prefix + core::detail::Quoted(path) +
                    ": it decodes to more than a sound may hold");
          return nullptr;
        }
        pcm->samples.resize(std::min(most + 1, pcm->frames * 2 + kScratchFrames) * kChannels);
      }
      const std::size_t room = pcm->samples.size() / kChannels - pcm->frames;
      const std::size_t got =
          stream->Pull(pcm->samples.data() + pcm->frames * kChannels, room, false);
      pcm->frames += got;
      if (got < room) {
        break;
      }
    }
    if (pcm->frames == 0) {
      core::Log(prefix + core::detail::Quoted(path) + ": it decodes to no sound");
      return nullptr;
    }
    pcm->samples.resize(pcm->frames * kChannels);
    pcm->samples.shrink_to_fit();
    return std::make_shared<SdlSound>(std::move(pcm));
  }

  std::shared_ptr<SdlVoices> voices;
  std::vector<Follower> followers;
  std::uint32_t musicSlot = kSlots;  // none yet
  std::uint32_t musicGeneration = 0;
};

}  // namespace

std::shared_ptr<audio::AudioEngine> NewSdlAudioEngine() {
  const auto silent = [](const std::string& why) {
    core::Log("No sound: " + why + "; the game runs silent");
    return audio::NewSilentAudioEngine();
  };
  if (deviceTaken) {
    return silent("another audio engine holds the audio device");
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return silent(std::string("no audio device (") + SDL_GetError() + ")");
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || std::string(driver) == "dummy") {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return silent("no audio device (SDL's dummy driver)");
  }
  if (Mix_OpenAudioDevice(kRate, AUDIO_F32SYS, kChannels, kDeviceFrames, nullptr, 0) != 0) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return silent("no audio device (" + why + ")");
  }
  // Voices are mixed by the engine itself; SDL_mixer's channels stay unused.
  Mix_AllocateChannels(0);
  deviceTaken = true;
  return std::make_shared<SdlAudioEngine>();
}

}  // namespace sapling::sdl

#else

namespace sapling::sdl {

std::shared_ptr<audio::AudioEngine> NewSdlAudioEngine() {
  core::Log("No sound: this build plays none; the game runs silent");
  return audio::NewSilentAudioEngine();
}

}  // namespace sapling::sdl

#endif
