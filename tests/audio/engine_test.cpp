// The engine as a game meets it, through SDL's disk audio driver: plays and
// their handles, volumes and pans, loops, music and its cross-fades, the
// formats a game ships.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "sapling/audio/audio.hpp"
#include "support/disk_audio.hpp"
#include "support/sound_encode.hpp"
#include "support/sound_fixtures.hpp"

namespace sapling {
namespace {

using namespace std::chrono_literals;
using test::Constant;
using test::DiskAudio;
using test::FirstLoud;
using test::FloatWav;
using test::kFramesPerMs;
using test::kRate;
using test::LastLoud;
using test::Mixed;
using test::Peak;
using test::Square;
using test::WriteFile;

TEST_F(DiskAudio, APlayedToneIsThereAtItsTimeWholeAndUnchanged) {
  Open();
  const auto tone = Sound(Square(100 * kFramesPerMs, 0.5F));
  ASSERT_TRUE(WaitPlayed(150ms));
  const double askedMs = static_cast<double>(Written()) / kFramesPerMs;
  const audio::PlayHandle handle = engine->Play(tone);
  EXPECT_TRUE(handle.IsPlaying());
  ASSERT_TRUE(WaitPlayed(300ms));
  EXPECT_FALSE(handle.IsPlaying());
  const Mixed m = Finish();

  const std::size_t onset = FirstLoud(m.left);
  ASSERT_NE(onset, std::string::npos) << "nothing was mixed";
  const double onsetMs = static_cast<double>(onset) / kFramesPerMs;
  // Measured by the device's own clock: the file may lag what was mixed by
  // the stream's buffer (21 ms), and the device takes a buffer at a time
  // and may already have one or two mixed ahead.
  EXPECT_GT(onsetMs, askedMs - 30.0);
  EXPECT_LT(onsetMs, askedMs + 100.0);
  // Every frame of the tone, in order, and nothing after it.
  const std::vector<float> want = Square(100 * kFramesPerMs, 0.5F);
  for (std::size_t i = 0; i < 100 * kFramesPerMs; ++i) {
    ASSERT_EQ(m.left[onset + i], want[2 * i]) << "frame " << i;
    ASSERT_EQ(m.right[onset + i], want[2 * i + 1]) << "frame " << i;
  }
  EXPECT_EQ(LastLoud(m.left), onset + 100 * kFramesPerMs - 1);
}

struct VolumeCase {
  const char* name;
  double handleVolume;
  audio::Bus bus;
  double busVolume;
  double pan;
  float wantLeft;
  float wantRight;
};

class Volumes : public DiskAudio, public ::testing::WithParamInterface<VolumeCase> {};

// A reference play at full volume first, then the case: the ratio of their
// peaks is the case's gain.
TEST_P(Volumes, ScaleTheAmplitude) {
  const VolumeCase& c = GetParam();
  Open();
  const auto tone = Sound(Square(60 * kFramesPerMs, 0.5F));
  (void)engine->Play(tone);
  ASSERT_TRUE(WaitPlayed(150ms));
  engine->SetBusVolume(c.bus, c.busVolume);
  EXPECT_FLOAT_EQ(engine->GetBusVolume(c.bus), static_cast<float>(c.busVolume));
  audio::PlayOptions options;
  options.Volume = c.handleVolume;
  options.Pan = c.pan;
  (void)engine->Play(tone, options);
  ASSERT_TRUE(WaitPlayed(150ms));
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  ASSERT_FLOAT_EQ(Peak(m.left, first, first + 60 * kFramesPerMs), 0.5F);
  const std::size_t second = first + 100 * kFramesPerMs;
  EXPECT_FLOAT_EQ(Peak(m.left, second, m.left.size()), 0.5F * c.wantLeft);
  EXPECT_FLOAT_EQ(Peak(m.right, second, m.right.size()), 0.5F * c.wantRight);
}

INSTANTIATE_TEST_SUITE_P(
    DiskAudio, Volumes,
    ::testing::Values(VolumeCase{"HalfVolumeHalves", 0.5, audio::Bus::Effects, 1, 0, 0.5F, 0.5F},
                      VolumeCase{"EffectsBusHalves", 1, audio::Bus::Effects, 0.5, 0, 0.5F, 0.5F},
                      VolumeCase{"MasterBusHalves", 1, audio::Bus::Master, 0.5, 0, 0.5F, 0.5F},
                      VolumeCase{"BusAndHandleMultiply", 0.5, audio::Bus::Master, 0.5, 0, 0.25F,
                                 0.25F},
                      VolumeCase{"MusicBusLeavesEffects", 1, audio::Bus::Music, 0, 0, 1, 1},
                      VolumeCase{"PanLeftSilencesRight", 1, audio::Bus::Effects, 1, -1, 1, 0},
                      VolumeCase{"PanHalfRightHalvesLeft", 1, audio::Bus::Effects, 1, 0.5, 0.5F, 1},
                      VolumeCase{"ZeroIsSilent", 0, audio::Bus::Effects, 1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<VolumeCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST_F(DiskAudio, AVolumeChangedWhilePlayingTakesHoldAtOnce) {
  Open();
  const auto tone = Sound(Square(300 * kFramesPerMs, 0.5F));
  const audio::PlayHandle handle = engine->Play(tone);
  ASSERT_TRUE(WaitPlayed(100ms));
  handle.SetVolume(0.5);
  ASSERT_TRUE(WaitPlayed(100ms));
  handle.Stop();
  EXPECT_FALSE(handle.IsPlaying());
  ASSERT_TRUE(WaitPlayed(150ms));
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  const std::size_t last = LastLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  EXPECT_FLOAT_EQ(Peak(m.left, first, first + 50 * kFramesPerMs), 0.5F);
  EXPECT_FLOAT_EQ(Peak(m.left, last - 20 * kFramesPerMs, last + 1), 0.25F);
  // Stopped well before its 300 ms were through.
  EXPECT_LT(last - first, 280 * kFramesPerMs);
}

TEST_F(DiskAudio, ALoopedSoundHasNoGapAtTheSeamAndEndsAfterLoopingStops) {
  Open();
  // A ramp: every frame differs from its neighbours, so a gap, a repeat or
  // a skipped frame at the seam shows.
  constexpr std::size_t kLength = 1000;
  std::vector<float> ramp(kLength * 2);
  for (std::size_t i = 0; i < kLength; ++i) {
    ramp[2 * i] = ramp[2 * i + 1] = 0.1F + 0.8F * static_cast<float>(i) / kLength;
  }
  audio::PlayOptions options;
  options.Loop = true;
  const audio::PlayHandle handle = engine->Play(Sound(ramp), options);
  ASSERT_TRUE(WaitPlayed(200ms));
  handle.SetLoop(false);
  ASSERT_TRUE(WaitPlayed(150ms));
  EXPECT_FALSE(handle.IsPlaying());
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  const std::size_t last = LastLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  const std::size_t played = last - first + 1;
  EXPECT_GT(played, 5 * kLength) << "it did not loop";
  EXPECT_EQ(played % kLength, 0U) << "a pass was cut short or padded";
  for (std::size_t i = 0; i < played; ++i) {
    ASSERT_EQ(m.left[first + i], ramp[2 * (i % kLength)]) << "frame " << i;
  }
}

TEST_F(DiskAudio, TheCrossFadeSumsToTheEqualPowerCurve) {
  Open();
  const float a = 0.4F;
  const float b = 0.8F;
  auto first = engine->LoadMusic(Path("a.wav", FloatWav(Constant(4800, a))));
  auto second = engine->LoadMusic(Path("b.wav", FloatWav(Constant(4800, b))));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  engine->PlayMusic(first);
  ASSERT_TRUE(WaitPlayed(150ms));
  constexpr std::size_t kFade = 100 * kFramesPerMs;
  engine->PlayMusic(second, 0.1, true);
  ASSERT_TRUE(WaitPlayed(250ms));
  EXPECT_TRUE(engine->IsMusicPlaying());
  engine->StopMusic(0.05);
  ASSERT_TRUE(WaitPlayed(150ms));
  EXPECT_FALSE(engine->IsMusicPlaying());
  const Mixed m = Finish();

  const std::size_t start = FirstLoud(m.left);
  ASSERT_NE(start, std::string::npos);
  // The first piece loops seamlessly until the fade begins...
  std::size_t fade = start;
  while (fade < m.left.size() && m.left[fade] == a) {
    ++fade;
  }
  ASSERT_GT(fade - start, 100 * kFramesPerMs);
  // ...whose frame 0 is exactly the first piece (cos 0 = 1, sin 0 = 0).
  --fade;
  for (std::size_t k = 0; k <= kFade; ++k) {
    const double q = std::numbers::pi / 2 * static_cast<double>(k) / kFade;
    const double want = a * std::cos(q) + b * std::sin(q);
    ASSERT_NEAR(m.left[fade + k], want, 1e-5) << "frame " << k << " of the fade";
  }
  std::size_t end = fade + kFade + 1;
  while (end < m.left.size() && m.left[end] == b) {
    ++end;
  }
  EXPECT_GT(end - fade, kFade + 50 * kFramesPerMs);
  // Stopping fades out along the cosine, then nothing.
  constexpr std::size_t kOut = 50 * kFramesPerMs;
  for (std::size_t k = 0; k <= kOut; ++k) {
    const double want = b * std::cos(std::numbers::pi / 2 * static_cast<double>(k) / kOut);
    ASSERT_NEAR(m.left[end - 1 + k], want, 1e-5) << "frame " << k << " of the fade-out";
  }
  EXPECT_LE(LastLoud(m.left), end + kOut);
}

TEST_F(DiskAudio, AnOldHandleNeverReachesTheVoiceThatReplacedIt) {
  Open();
  const auto tone = Sound(Constant(48000, 0.1F));
  audio::PlayOptions loop;
  loop.Loop = true;
  std::vector<audio::PlayHandle> handles;
  for (;;) {
    audio::PlayHandle h = engine->Play(tone, loop);
    if (!h.IsPlaying()) {
      break;  // every voice busy: the play is refused, not a crash
    }
    handles.push_back(h);
    ASSERT_LT(handles.size(), 10000U);
  }
  ASSERT_GE(handles.size(), 100U);
  handles[0].Stop();
  const audio::PlayHandle fresh = engine->Play(tone, loop);
  ASSERT_TRUE(fresh.IsPlaying());
  handles[0].Stop();
  handles[0].SetVolume(0);
  EXPECT_TRUE(fresh.IsPlaying()) << "the stale handle stopped its successor";
  engine->StopAll();
  EXPECT_FALSE(fresh.IsPlaying());
  // Handles outlive the engine and do nothing.
  const Mixed m = Finish();
  fresh.Stop();
  fresh.SetVolume(1);
  fresh.SetPan(1);
  fresh.SetLoop(false);
  EXPECT_FALSE(fresh.IsPlaying());
  EXPECT_FALSE(audio::PlayHandle{}.IsPlaying());
}

// The formats a game ships, each made here by the encoder, played as a sound
// (decoded whole) and as music (decoded as it plays): each comes out as long
// as it is, about as loud, on both sides.
struct FormatCase {
  const char* name;
  const char* file;
  int format;  // 0: a float WAV written by hand
  int channels;
  int rate;
  float tolerance;  // of the peak: Vorbis is lossy
};

class Formats : public DiskAudio, public ::testing::WithParamInterface<FormatCase> {};

std::vector<float> Sine(std::size_t frames, int channels, int rate, double hz, float amplitude) {
  std::vector<float> s(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    for (int c = 0; c < channels; ++c) {
      s[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
  }
  return s;
}

// Runs of sound in `s` longer than `minRun` frames, split by silences of at
// least `gap` frames: their lengths.
std::vector<std::size_t> Bursts(const std::vector<float>& s, std::size_t gap) {
  std::vector<std::size_t> out;
  std::size_t i = FirstLoud(s, 0, 0.01F);
  while (i != std::string::npos) {
    std::size_t end = i;
    std::size_t quiet = 0;
    for (std::size_t j = i; j < s.size() && quiet < gap; ++j) {
      if (std::fabs(s[j]) > 0.01F) {
        end = j;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    out.push_back(end - i + 1);
    i = FirstLoud(s, end + gap, 0.01F);
  }
  return out;
}

TEST_P(Formats, PlayAsSoundAndAsMusic) {
  const FormatCase& c = GetParam();
  Open();
  const std::size_t frames = static_cast<std::size_t>(c.rate) / 5;  // 0.2 s
  const std::vector<float> tone = Sine(frames, c.channels, c.rate, 500, 0.5F);
  const std::string path = (dir / c.file).string();
  if (c.format == 0) {
    WriteFile(path, FloatWav(tone, c.channels, static_cast<std::uint32_t>(c.rate)));
  } else {
    ASSERT_TRUE(test::Encode(path, c.format, tone, c.channels, c.rate));
  }
  const auto sound = engine->LoadSound(path);
  const auto music = engine->LoadMusic(path);
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(music, nullptr);
  EXPECT_NEAR(sound->GetSeconds(), 0.2, 0.005);
  EXPECT_NEAR(music->GetSeconds(), 0.2, 0.005);
  (void)engine->Play(sound);
  ASSERT_TRUE(WaitPlayed(300ms));
  engine->PlayMusic(music, 0, false);
  ASSERT_TRUE(WaitPlayed(300ms));
  EXPECT_FALSE(engine->IsMusicPlaying()) << "music not looped ends";
  const Mixed m = Finish();
  const std::vector<std::size_t> bursts = Bursts(m.left, 20 * kFramesPerMs);
  ASSERT_EQ(bursts.size(), 2U);
  EXPECT_NEAR(static_cast<double>(bursts[0]) / kRate, 0.2, 0.005) << "as a sound";
  EXPECT_NEAR(static_cast<double>(bursts[1]) / kRate, 0.2, 0.005) << "as music";
  EXPECT_NEAR(Peak(m.left, 0, m.left.size()), 0.5F, c.tolerance);
  EXPECT_NEAR(Peak(m.right, 0, m.right.size()), 0.5F, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    DiskAudio, Formats,
    ::testing::Values(FormatCase{"FloatWav", "tone.wav", 0, 2, 48000, 1e-6F},
                      FormatCase{"Pcm16WavMono22050", "tone16.wav",
                                 SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, 0.02F},
                      FormatCase{"OggVorbis44100", "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2,
                                 44100, 0.05F},
                      FormatCase{"FlacMono48000", "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1,
                                 48000, 0.001F}),
    [](const ::testing::TestParamInfo<FormatCase>& testCase) {
      return std::string(testCase.param.name);
    });

TEST_F(DiskAudio, MusicLoopsWithoutAGapAtItsOwnRateAndAtAnother) {
  Open();
  // At the mixer's rate every frame comes through as it is: a ramp shows
  // a gap, a repeat or a skip at the seam.
  constexpr std::size_t kLength = 1000;
  std::vector<float> ramp(kLength * 2);
  for (std::size_t i = 0; i < kLength; ++i) {
    ramp[2 * i] = ramp[2 * i + 1] = 0.1F + 0.8F * static_cast<float>(i) / kLength;
  }
  const auto exact = engine->LoadMusic(Path("ramp.wav", FloatWav(ramp)));
  ASSERT_NE(exact, nullptr);
  engine->PlayMusic(exact);
  ASSERT_TRUE(WaitPlayed(150ms));
  engine->StopMusic(0);
  ASSERT_TRUE(WaitPlayed(60ms));
  // At 22050 Hz, 20 whole periods of a 441 Hz sine per pass: resampled, a
  // gap at the seam would jump far more than a sine's step.
  const std::string path = (dir / "sine.ogg").string();
  ASSERT_TRUE(test::Encode(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, Sine(1000, 1, 22050, 441, 0.5F),
                           1, 22050));
  const auto resampled = engine->LoadMusic(path);
  ASSERT_NE(resampled, nullptr);
  engine->PlayMusic(resampled);
  ASSERT_TRUE(WaitPlayed(200ms));
  const Mixed m = Finish();

  const std::size_t first = FirstLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  std::size_t i = first;
  for (; i < m.left.size() && m.left[i] != 0.0F; ++i) {
    ASSERT_EQ(m.left[i], ramp[2 * ((i - first) % kLength)]) << "frame " << i - first;
  }
  EXPECT_GT(i - first, 5 * kLength) << "it did not loop";
  const std::size_t second = FirstLoud(m.left, i, 0.05F);
  ASSERT_NE(second, std::string::npos);
  const std::size_t last = LastLoud(m.left, 0.05F);
  ASSERT_GT(last - second, 150 * kFramesPerMs);
  // A 441 Hz sine of 0.5 moves at most 0.029 a frame at 48 kHz.
  float worst = 0;
  for (std::size_t j = second + 1; j < last; ++j) {
    worst = std::max(worst, std::fabs(m.left[j] - m.left[j - 1]));
  }
  EXPECT_LT(worst, 0.035F);
}

// A thousand cross-fades asked for at once: the effects keep every voice,
// the piece that was playing fades out without a cut, and the music settles
// on the last piece asked for, alone.
TEST_F(DiskAudio, ABurstOfCrossFadesLeavesTheEffectsTheirVoicesAndEndsOnTheLastPiece) {
  Open();
  const float first = 0.4F;
  const float between = 0.05F;  // quiet: a piece cut in the burst barely shows
  const float last = 0.3F;
  const auto a = engine->LoadMusic(Path("a.wav", FloatWav(Constant(4800, first))));
  const auto b = engine->LoadMusic(Path("b.wav", FloatWav(Constant(4800, between))));
  const auto c = engine->LoadMusic(Path("c.wav", FloatWav(Constant(4800, last))));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  engine->PlayMusic(a);
  ASSERT_TRUE(WaitWritten(Written() + 100 * kFramesPerMs));
  // Long enough that even a slow burst ends early in the fade.
  constexpr double kFadeSeconds = 2.0;
  for (int i = 0; i < 999; ++i) {
    engine->PlayMusic(b, kFadeSeconds, true);
  }
  engine->PlayMusic(c, kFadeSeconds, true);
  const std::size_t burstEnd = Written();
  EXPECT_TRUE(engine->IsMusicPlaying());

  // Every effects voice is free: 128 plays (silent, so the mix shows only
  // the music), and the next refused.
  const auto tone = Sound(Constant(4800, 0.5F));
  audio::PlayOptions silent;
  silent.Volume = 0;
  silent.Loop = true;
  std::vector<audio::PlayHandle> plays;
  plays.reserve(129);
  for (int i = 0; i < 129; ++i) {
    plays.push_back(engine->Play(tone, silent));
  }
  int playing = 0;
  for (const audio::PlayHandle& h : plays) {
    playing += h.IsPlaying() ? 1 : 0;
  }
  EXPECT_EQ(playing, 128);
  for (const audio::PlayHandle& h : plays) {
    h.Stop();
  }

  const auto fadeFrames = static_cast<std::size_t>(kFadeSeconds * kRate);
  ASSERT_TRUE(WaitWritten(burstEnd + fadeFrames + 300 * kFramesPerMs)) << "the driver stalled";
  EXPECT_TRUE(engine->IsMusicPlaying()) << "the music died out";
  const Mixed m = Finish();
  const std::size_t start = FirstLoud(m.left);
  ASSERT_NE(start, std::string::npos);
  // No cut bigger than a quiet piece's: the first piece was never dropped.
  float worst = 0;
  for (std::size_t i = start + 1; i < m.left.size(); ++i) {
    worst = std::max(worst, std::fabs(m.left[i] - m.left[i - 1]));
  }
  EXPECT_LE(worst, between + 1e-4F);
  // The end is the last piece at full volume and nothing else.
  ASSERT_GT(m.left.size(), burstEnd + fadeFrames + 100 * kFramesPerMs);
  for (std::size_t i = m.left.size() - 100 * kFramesPerMs; i < m.left.size(); ++i) {
    ASSERT_EQ(m.left[i], last) << "frame " << i;
    ASSERT_EQ(m.right[i], last) << "frame " << i;
  }
}

// The other way round: effects on every voice leave the music its own.
TEST_F(DiskAudio, MusicPlaysWhileEveryEffectsVoiceIsBusy) {
  Open();
  const auto tone = Sound(Constant(4800, 0.1F));
  audio::PlayOptions loop;
  loop.Loop = true;
  std::vector<audio::PlayHandle> plays;
  while (plays.size() < 1000 && engine->Play(tone, loop).IsPlaying()) {
    plays.emplace_back();
  }
  ASSERT_EQ(plays.size(), 128U);
  const auto music = engine->LoadMusic(Path("m.wav", FloatWav(Constant(4800, 0.2F))));
  ASSERT_NE(music, nullptr);
  engine->PlayMusic(music, 0.5, true);
  EXPECT_TRUE(engine->IsMusicPlaying());
  engine->PlayMusic(music, 0.5, true);
  engine->PlayMusic(music, 0.5, true);
  EXPECT_TRUE(engine->IsMusicPlaying()) << "a cross-fade on top of busy effects";
}

TEST_F(DiskAudio, TheMusicBusScalesOnlyTheMusic) {
  Open();
  const auto music = engine->LoadMusic(Path("dc.wav", FloatWav(Constant(4800, 0.4F))));
  ASSERT_NE(music, nullptr);
  engine->PlayMusic(music);
  ASSERT_TRUE(WaitPlayed(100ms));
  engine->SetBusVolume(audio::Bus::Music, 0.5);
  ASSERT_TRUE(WaitPlayed(100ms));
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  std::size_t i = first;
  while (i < m.left.size() && m.left[i] == 0.4F) {
    ++i;
  }
  ASSERT_GT(i - first, 50 * kFramesPerMs);
  ASSERT_LT(i, m.left.size());
  EXPECT_EQ(m.left[i], 0.2F);
}

}  // namespace
}  // namespace sapling
