// The mixer's arithmetic alone, without a device: the cross-fade's sum, the
// pan law, the buses and the clamp, and voices that end or pause mid-block.

#include "audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "sapling/audio/audio.hpp"
#include "support/fake_stream.hpp"

namespace sapling {
namespace {

using audio::detail::Mixer;
using audio::detail::Pcm;
using test::LevelStream;

std::shared_ptr<const Pcm> Frames(std::vector<float> samples) {
  auto pcm = std::make_shared<Pcm>();
  pcm->frames = samples.size() / 2;
  pcm->samples = std::move(samples);
  return pcm;
}

std::shared_ptr<const Pcm> Level(float level, std::size_t frames) {
  return Frames(std::vector<float>(frames * 2, level));
}

// Plays `pcm` on an effects voice, as the engine does.
audio::PlayHandle Play(const std::shared_ptr<Mixer>& mixer, std::shared_ptr<const Pcm> pcm,
                       double pan = 0, bool loop = false) {
  const std::lock_guard lock(mixer->Mutex());
  const std::uint32_t slot = mixer->ClaimEffect();
  if (slot == audio::detail::kEffectVoices) {
    return {};  // every effects voice busy
  }
  audio::detail::Voice& v = mixer->At(slot);
  v.pcm = std::move(pcm);
  audio::detail::SetVoicePan(v, pan);
  v.loop = loop;
  v.playing = true;
  return {mixer, slot, v.generation};
}

void PlayMusic(Mixer& mixer, float level, std::size_t fade) {
  std::unique_ptr<audio::detail::SampleStream> released;
  const std::lock_guard lock(mixer.Mutex());
  mixer.FadeOutMusic(fade);
  mixer.StartMusic(std::make_unique<LevelStream>(level, 1000), fade, true, released);
}

// One block from silence, as the device asks for it.
std::vector<float> Block(Mixer& mixer, std::size_t frames) {
  std::vector<float> out(frames * 2, 0.0F);
  mixer.Mix(out.data(), frames);
  return out;
}

// Frames 0 to `fade` of `out` are `from` along the cosine plus `to` along
// the sine, alike on both sides; after them, `to` alone.
void ExpectCrossFade(const std::vector<float>& out, float from, float to, std::size_t fade) {
  for (std::size_t k = 0; k <= fade; ++k) {
    const double q = std::numbers::pi / 2 * static_cast<double>(k) / static_cast<double>(fade);
    ASSERT_NEAR(out[2 * k], from * std::cos(q) + to * std::sin(q), 1e-6) << "frame " << k;
    ASSERT_EQ(out[2 * k], out[2 * k + 1]) << "frame " << k;
  }
  for (std::size_t k = fade + 1; k < out.size() / 2; ++k) {
    ASSERT_EQ(out[2 * k], to) << "frame " << k << ": the old piece still sounds";
  }
}

TEST(Mixer, TheCrossFadeSumsToTheEqualPowerCurveThenLeavesTheNewPieceAlone) {
  Mixer mixer;
  const float a = 0.4F;
  const float b = 0.8F;
  PlayMusic(mixer, a, 0);
  ASSERT_EQ(Block(mixer, 64), std::vector<float>(128, a));
  constexpr std::size_t kFade = 480;
  PlayMusic(mixer, b, kFade);
  ExpectCrossFade(Block(mixer, kFade + 200), a, b, kFade);
  const std::lock_guard lock(mixer.Mutex());
  EXPECT_TRUE(mixer.IsMusicPlaying());
}

TEST(Mixer, AFadeOutEndsMidBlockAndStopsTheMusic) {
  Mixer mixer;
  PlayMusic(mixer, 0.5F, 0);
  {
    const std::lock_guard lock(mixer.Mutex());
    mixer.FadeOutMusic(100);
  }
  const std::vector<float> out = Block(mixer, 300);
  EXPECT_EQ(out[0], 0.5F);
  EXPECT_NEAR(out[100], 0.5 * std::cos(std::numbers::pi / 4), 1e-6);
  for (std::size_t k = 101; k < 300; ++k) {
    ASSERT_EQ(out[2 * k], 0.0F) << "frame " << k;
  }
  const std::lock_guard lock(mixer.Mutex());
  EXPECT_FALSE(mixer.IsMusicPlaying());
}

struct PanCase {
  const char* name;
  double pan;
  float left;
  float right;
};

class PanLaw : public ::testing::TestWithParam<PanCase> {};

// A balance: the center keeps both sides whole, each side falls linearly as
// the other is favored, and what is out of range (NaN too) is held to it.
TEST_P(PanLaw, ScalesEachSide) {
  const auto mixer = std::make_shared<Mixer>();
  (void)Play(mixer, Level(0.5F, 100), GetParam().pan);
  const std::vector<float> out = Block(*mixer, 10);
  EXPECT_EQ(out[0], 0.5F * GetParam().left);
  EXPECT_EQ(out[1], 0.5F * GetParam().right);
}

INSTANTIATE_TEST_SUITE_P(
    Mixer, PanLaw,
    ::testing::Values(PanCase{"FullLeft", -1, 1, 0}, PanCase{"HalfLeft", -0.5, 1, 0.5F},
                      PanCase{"Center", 0, 1, 1}, PanCase{"HalfRight", 0.5, 0.5F, 1},
                      PanCase{"FullRight", 1, 0, 1}, PanCase{"PastRight", 3, 0, 1},
                      PanCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(), 1, 0}),
    [](const ::testing::TestParamInfo<PanCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST(Mixer, BusesMultiplyAndTheSumIsHeldToFullScale) {
  const auto mixer = std::make_shared<Mixer>();
  (void)Play(mixer, Level(0.75F, 100));
  (void)Play(mixer, Level(0.75F, 100));
  EXPECT_EQ(Block(*mixer, 10)[0], 1.0F) << "the sum is clamped";
  mixer->SetBusVolume(audio::Bus::Effects, 0.5);
  mixer->SetBusVolume(audio::Bus::Master, 0.5);
  mixer->SetBusVolume(audio::Bus::Music, 0);  // no music: no change
  EXPECT_EQ(Block(*mixer, 10)[0], 0.375F);
  mixer->SetBusVolume(audio::Bus::Master, 100);
  EXPECT_EQ(mixer->GetBusVolume(audio::Bus::Master), 8.0F);
  mixer->SetBusVolume(audio::Bus::Master, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(mixer->GetBusVolume(audio::Bus::Master), 0.0F);
}

TEST(Mixer, ASoundThatEndsMidBlockLeavesSilenceAndFreesItsVoice) {
  const auto mixer = std::make_shared<Mixer>();
  const audio::PlayHandle handle = Play(mixer, Level(0.25F, 100));
  const std::vector<float> out = Block(*mixer, 256);
  for (std::size_t k = 0; k < 256; ++k) {
    ASSERT_EQ(out[2 * k], k < 100 ? 0.25F : 0.0F) << "frame " << k;
  }
  EXPECT_FALSE(handle.IsPlaying());
  // Every voice is free again: as many plays as there are effects voices.
  for (std::uint32_t i = 0; i < audio::detail::kEffectVoices; ++i) {
    ASSERT_TRUE(Play(mixer, Level(0.25F, 100)).IsPlaying()) << "play " << i;
  }
  EXPECT_FALSE(Play(mixer, Level(0.25F, 100)).IsPlaying()) << "all busy";
}

TEST(Mixer, APausedVoiceAddsNothingAndResumesWhereItWas) {
  const auto mixer = std::make_shared<Mixer>();
  std::vector<float> ramp(200);
  for (std::size_t k = 0; k < 100; ++k) {
    ramp[2 * k] = ramp[2 * k + 1] = static_cast<float>(k) / 100;
  }
  (void)Play(mixer, Frames(ramp));
  EXPECT_EQ(Block(*mixer, 10)[18], ramp[18]);
  const auto paused = [&](bool on) {
    const std::lock_guard lock(mixer->Mutex());
    mixer->At(0).followPaused = on;
  };
  paused(true);
  EXPECT_EQ(Block(*mixer, 10), std::vector<float>(20, 0.0F));
  paused(false);
  EXPECT_EQ(Block(*mixer, 10)[0], ramp[20]);
}

}  // namespace
}  // namespace sapling
