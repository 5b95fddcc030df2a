/*
 * Carries a play handle's calls to the voice table it came from, and supplies an engine that makes
 * no sound. A handle holds a weak link plus a slot and a generation, so it neither keeps the table
 * alive nor touches a later play that took over the slot. The silent engine gives out null sounds
 * and music and empty handles, and remembers the bus volumes alone.
 */
#include "sapling/audio/audio.hpp"

#include <utility>

namespace sapling::audio {

PlayHandle::PlayHandle(std::weak_ptr<detail::Voices> voicesIn, std::uint32_t slotIn,
                       std::uint32_t generationIn) noexcept
    : voices(std::move(voicesIn)), slot(slotIn), generation(generationIn) {}

void PlayHandle::Stop() const {
  // Locking holds the table for the length of the call; an empty handle, or one whose table is
  // gone, gets null here and does nothing.
  if (const auto v = voices.lock()) {
    v->Stop(slot, generation);
  }
}

void PlayHandle::SetVolume(double volume) const {
  if (const auto v = voices.lock()) {
    v->SetVolume(slot, generation, volume);
  }
}

void PlayHandle::SetPan(double pan) const {
  if (const auto v = voices.lock()) {
    v->SetPan(slot, generation, pan);
  }
}

void PlayHandle::SetLoop(bool loop) const {
  if (const auto v = voices.lock()) {
    v->SetLoop(slot, generation, loop);
  }
}

bool PlayHandle::IsPlaying() const {
  const auto v = voices.lock();
  return v && v->IsPlaying(slot, generation);
}

namespace {

class SilentAudioEngine final : public AudioEngine {
 public:
  [[nodiscard]] bool IsAudible() const noexcept override { return false; }
  [[nodiscard]] std::shared_ptr<Sound> LoadSound(const std::string& /*path*/) override {
    return nullptr;
  }
  [[nodiscard]] std::shared_ptr<Music> LoadMusic(const std::string& /*path*/) override {
    return nullptr;
  }
  PlayHandle Play(const std::shared_ptr<Sound>& /*sound*/,
                  const PlayOptions& /*options*/) override {
    return {};
  }
  void PlayMusic(const std::shared_ptr<Music>& /*music*/, double /*fadeSeconds*/,
                 bool /*loop*/) override {}
  void StopMusic(double /*fadeSeconds*/) override {}
  [[nodiscard]] bool IsMusicPlaying() override { return false; }
  void SetBusVolume(Bus bus, double volume) override {
    // The remainder folds a bus numbered 3 or more back into the array, 4 landing on 1.
    volumes[static_cast<int>(bus) % 3] = volume;
  }
  [[nodiscard]] double GetBusVolume(Bus bus) const override {
    return volumes[static_cast<int>(bus) % 3];
  }
  void StopAll() override {}

 private:
  double volumes[3] = {1.0, 1.0, 1.0};
};

}  // namespace

std::shared_ptr<AudioEngine> NewSilentAudioEngine() {
  return std::make_shared<SilentAudioEngine>();
}

}  // namespace sapling::audio
