#include "sapling/sdl/audio.hpp"

#include "sapling/core/log.hpp"

#if SAPLING_WITH_AUDIO

#include <SDL2/SDL.h>

#include <cstring>
#include <string>
#include <utility>

#include "audio/engine.hpp"
#include "audio/mixer.hpp"
#include "sdl/music_stream.hpp"

namespace sapling::sdl {

namespace {

constexpr int kDeviceFrames = 1024;

// Only one engine may hold the device at a time.
bool deviceTaken = false;

// SDL's audio thread asks for a block: silence, then the mixer's voices.
void MixBlock(void* mixer, Uint8* stream, int len) {
  std::memset(stream, 0, static_cast<std::size_t>(len));
  static_cast<audio::detail::Mixer*>(mixer)->Mix(
      reinterpret_cast<float*>(stream),
      static_cast<std::size_t>(len) / (sizeof(float) * audio::detail::kMixChannels));
}

// The device's hold and the decoder: closing the device waits for the
// callback under way, so once it returns the mixer is called no more.
class SdlAudioDevice final : public audio::detail::AudioBackend {
 public:
  explicit SdlAudioDevice(SDL_AudioDeviceID device) : id(device) {}
  ~SdlAudioDevice() override {
    SDL_CloseAudioDevice(id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    deviceTaken = false;
  }
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  [[nodiscard]] core::Error OpenStream(
      std::shared_ptr<const std::string> bytes,
      std::unique_ptr<audio::detail::SampleStream>& stream) override {
    std::string why;
    stream = detail::MusicStream::Open(std::move(bytes), audio::detail::kMixRate, why);
    return stream != nullptr ? core::NoError() : core::Error(std::move(why));
  }

 private:
  SDL_AudioDeviceID id;
};

std::shared_ptr<audio::AudioEngine> Silent(const std::string& why) {
  core::Log("No sound: " + why + "; the game runs silent");
  return audio::NewSilentAudioEngine();
}

// SDL's audio subsystem started, on a driver that plays; why not otherwise.
core::Error StartAudio() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return core::Error(std::string("no audio device (") + SDL_GetError() + ")");
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || std::string(driver) == "dummy") {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return core::Error("no audio device (SDL's dummy driver)");
  }
  return core::NoError();
}

// SDL's own device, not SDL_mixer's: the engine mixes and libsndfile decodes,
// so SDL_mixer would only open it. Opened paused, at the mixer's format
// exactly (SDL converts for a device that differs).
core::Error OpenDevice(audio::detail::Mixer& mixer, SDL_AudioDeviceID& id) {
  SDL_AudioSpec want{};
  want.freq = audio::detail::kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = audio::detail::kMixChannels;
  want.samples = kDeviceFrames;
  want.callback = &MixBlock;
  want.userdata = &mixer;
  id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (id == 0) {
    const std::string why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return core::Error("no audio device (" + why + ")");
  }
  return core::NoError();
}

}  // namespace

std::shared_ptr<audio::AudioEngine> NewSdlAudioEngine() {
  if (deviceTaken) {
    return Silent("another audio engine holds the audio device");
  }
  if (const core::Error why = StartAudio()) {
    return Silent(why.Message());
  }
  auto mixer = std::make_shared<audio::detail::Mixer>();
  SDL_AudioDeviceID id = 0;
  if (const core::Error why = OpenDevice(*mixer, id)) {
    return Silent(why.Message());
  }
  deviceTaken = true;
  auto engine = audio::detail::NewMixingEngine(mixer, std::make_unique<SdlAudioDevice>(id));
  SDL_PauseAudioDevice(id, 0);
  return engine;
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
