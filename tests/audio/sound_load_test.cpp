// Bad sound files, through the engine as a game meets them: each logs one
// line and gives no sound, and none crashes, hangs or takes unbounded memory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_load.hpp"
#include "sapling/audio/audio.hpp"
#include "sapling/core/error.hpp"
#include "sapling/sdl/audio.hpp"
#include "support/fake_stream.hpp"
#include "support/sound_encode.hpp"
#include "support/sound_fixtures.hpp"
#include "support/sound_headers.hpp"

namespace sapling {
namespace {

using test::FlacHead;
using test::FloatWav;
using test::OggHead;
using test::PutLe;

std::string GoodWav() { return FloatWav(test::Square(480, 0.5F)); }

class SoundFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("sapling-sounds-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The files are judged by a real engine; what it mixes is thrown away.
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    engine = sdl::NewSdlAudioEngine();
    ASSERT_TRUE(engine->IsAudible());
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove_all(dir);
  }

  // Loads `path` as a sound and as music; returns both, what each logged,
  // and whether any loaded.
  struct Outcome {
    std::shared_ptr<audio::Sound> sound;
    std::shared_ptr<audio::Music> music;
    std::string soundLog;
    std::string musicLog;
    bool loaded = false;
  };
  Outcome Load(const std::string& path) {
    Outcome o;
    ::testing::internal::CaptureStderr();
    o.sound = engine->LoadSound(path);
    o.soundLog = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    o.music = engine->LoadMusic(path);
    o.musicLog = ::testing::internal::GetCapturedStderr();
    o.loaded = o.sound != nullptr || o.music != nullptr;
    // A refused sound plays as nothing.
    EXPECT_FALSE(engine->Play(o.sound).IsPlaying() && o.sound == nullptr);
    return o;
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir / name).string();
    test::WriteFile(path, bytes);
    return path;
  }

  std::filesystem::path dir;
  std::shared_ptr<audio::AudioEngine> engine;
};

std::size_t Lines(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

struct BadFile {
  const char* name;
  std::function<std::string(const std::filesystem::path&)> make;  // returns the path
  const char* says;                                               // part of the one line
};

std::string WriteIn(const std::filesystem::path& dir, const std::string& bytes) {
  std::string path = (dir / "bad").string();
  test::WriteFile(path, bytes);
  return path;
}

const BadFile kBadFiles[] = {
    {"Missing", [](const auto& d) { return (d / "none.wav").string(); }, "could not open"},
    {"Empty", [](const auto& d) { return WriteIn(d, ""); }, "it is empty"},
    {"Directory", [](const auto& d) { return d.string(); }, "a directory"},
    {"Fifo",
     [](const auto& d) {
       std::string path = (d / "fifo").string();
       ::mkfifo(path.c_str(), 0600);
       return path;
     },
     "a named pipe"},
    {"TooLargeOnDisk",
     [](const auto& d) {
       std::string path = WriteIn(d, GoodWav());
       std::filesystem::resize_file(path, 1ULL << 40U);  // sparse
       return path;
     },
     "more than a sound file may have"},
    {"NotASound", [](const auto& d) { return WriteIn(d, "BM this is a bitmap, or says so"); },
     "not a WAV, OGG or FLAC"},
    {"WavWithoutFormat",
     [](const auto& d) { return WriteIn(d, std::string("RIFF\x04\0\0\0WAVE", 12)); },
     "no format chunk"},
    {"WavClaimingDays",
     [](const auto& d) {
       // 8-bit mono at 1 Hz: a few kilobytes that say they last hours.
       std::string w = GoodWav();
       w[24] = 1;
       w[25] = w[26] = w[27] = 0;
       w[22] = 1;
       w[34] = 8;
       return WriteIn(d, w);
     },
     "says it lasts"},
    {"WavAtOneHz",
     [](const auto& d) {
       // 1,144 bytes: 275 s, too long for a sound, short enough for music,
       // whose first block would become 49 million frames at the mixer's rate.
       return WriteIn(d, FloatWav(std::vector<float>(275, 0.25F), 1, 1));
     },
     "says it lasts"},
    {"WavWithZeroRate",
     [](const auto& d) {
       std::string w = GoodWav();
       w[24] = w[25] = w[26] = w[27] = 0;
       return WriteIn(d, w);
     },
     "no channels, rate or sample size"},
    {"FlacClaimingDays",
     [](const auto& d) { return WriteIn(d, FlacHead(44100, 44100ULL * 86400, "xx")); },
     "says it lasts"},
    {"FlacOfUnknownLength", [](const auto& d) { return WriteIn(d, FlacHead(44100, 0)); },
     "does not say how long"},
    {"FlacWithNoFrames", [](const auto& d) { return WriteIn(d, FlacHead(44100, 4410, "xx")); },
     "Failed to load"},
    {"OggClaimingDays", [](const auto& d) { return WriteIn(d, OggHead(44100, 44100ULL * 86400)); },
     "says it lasts"},
    {"OggWithNoAudio", [](const auto& d) { return WriteIn(d, OggHead(44100, 4410)); },
     "Failed to load"},
    {"OggNeitherVorbisNorOpus",
     [](const auto& d) { return WriteIn(d, std::string("OggS\0\2", 6) + std::string(40, 'z')); },
     "neither Vorbis nor Opus"},
};

class BadSoundFiles : public SoundFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadSoundFiles, LogOneLineAndGiveNoSound) {
  const std::string path = GetParam().make(dir);
  const Outcome o = Load(path);
  EXPECT_FALSE(o.loaded);
  EXPECT_EQ(Lines(o.soundLog), 1U) << o.soundLog;
  EXPECT_EQ(Lines(o.musicLog), 1U) << o.musicLog;
  EXPECT_NE(o.soundLog.find("Failed to load sound: "), std::string::npos) << o.soundLog;
  EXPECT_NE(o.musicLog.find("Failed to load music: "), std::string::npos) << o.musicLog;
  EXPECT_NE(o.soundLog.find(GetParam().says), std::string::npos) << o.soundLog;
}

INSTANTIATE_TEST_SUITE_P(Audio, BadSoundFiles, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& testCase) {
                           return std::string(testCase.param.name);
                         });

// Rates outside 8 kHz to 384 kHz are refused with one line, as a sound and
// as music, before any converter is made for them; the two ends load, and
// a sound comes out exactly as long at the mixer's rate.
struct RateCase {
  const char* name;
  std::uint32_t rate;
  bool loads;
};

class SoundRates : public SoundFiles, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SoundRates, AreAcceptedFrom8kHzTo384kHz) {
  const RateCase& c = GetParam();
  const std::size_t frames = c.rate / 100 + 4;  // about 10 ms
  const std::string path =
      Write("rate.wav", FloatWav(std::vector<float>(frames, 0.25F), 1, c.rate));
  const auto [sound, music, soundLog, musicLog, loaded] = Load(path);
  if (!c.loads) {
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(music, nullptr);
    const std::string says =
        "its rate of " + std::to_string(c.rate) + " Hz is outside the 8000 to 384000 Hz";
    for (const std::string& log : {soundLog, musicLog}) {
      EXPECT_EQ(Lines(log), 1U) << log;
      EXPECT_NE(log.find(says), std::string::npos) << log;
    }
    EXPECT_NE(soundLog.find("Failed to load sound: "), std::string::npos) << soundLog;
    EXPECT_NE(musicLog.find("Failed to load music: "), std::string::npos) << musicLog;
    return;
  }
  ASSERT_NE(sound, nullptr) << soundLog;
  ASSERT_NE(music, nullptr) << musicLog;
  EXPECT_EQ(soundLog, "");
  EXPECT_EQ(musicLog, "");
  const double want = std::round(static_cast<double>(frames) * 48000 / c.rate) / 48000;
  EXPECT_NEAR(sound->GetSeconds(), want, 1e-9);
  EXPECT_NEAR(music->GetSeconds(), static_cast<double>(frames) / c.rate, 1e-9);
  engine->PlayMusic(music, 0, false);
  EXPECT_TRUE(engine->IsMusicPlaying());
  EXPECT_TRUE(engine->Play(sound).IsPlaying());
}

INSTANTIATE_TEST_SUITE_P(Audio, SoundRates,
                         ::testing::Values(RateCase{"OneHz", 1, false},
                                           RateCase{"JustBelow8kHz", 7999, false},
                                           RateCase{"Exactly8kHz", 8000, true},
                                           RateCase{"Exactly384kHz", 384000, true},
                                           RateCase{"JustAbove384kHz", 384001, false},
                                           RateCase{"SixteenAndAHalfMHz", 16500000, false}),
                         [](const ::testing::TestParamInfo<RateCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// Cut short at every byte: refused with one line, or (cut inside the sound
// data) a shorter sound, never more than the file held.
TEST_F(SoundFiles, AWavCutShortAtEveryByteIsRefusedOrShorter) {
  const std::string whole = FloatWav(test::Square(64, 0.5F));
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    const std::string path = Write("cut.wav", whole.substr(0, cut));
    ::testing::internal::CaptureStderr();
    const auto sound = engine->LoadSound(path);
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (sound == nullptr) {
      EXPECT_EQ(Lines(log), 1U) << "cut at " << cut << ": " << log;
    } else {
      EXPECT_EQ(log, "") << "cut at " << cut;
      EXPECT_LE(sound->GetSeconds(), 64.0 / 48000 + 1e-9) << "cut at " << cut;
      EXPECT_GE(cut, 44U) << "loaded without its whole header";
    }
  }
}

// Real OGG and FLAC files, made by the encoder, cut short throughout (every
// byte of the headers, then in steps through the audio): each cut is
// refused with one line or loads as at most the whole, as a sound and as
// music, and music that loads also plays.
struct CutCase {
  const char* name;
  const char* file;
  int format;
};

class CutShort : public SoundFiles, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutShort, IsRefusedOrShorter) {
  std::vector<float> tone(std::size_t{48000} * 2);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    const std::size_t frame = i / 2;  // both channels alike
    tone[i] = 0.4F * static_cast<float>(std::sin(static_cast<double>(frame) * 0.07));
  }
  const std::string source = (dir / GetParam().file).string();
  ASSERT_TRUE(test::Encode(source, GetParam().format, tone, 2, 48000));
  const std::string whole = test::ReadFile(source);
  ASSERT_GT(whole.size(), 200U);
  for (std::size_t cut = 0; cut < whole.size(); cut += cut < 200 ? 1 : 397) {
    const std::string path = Write(std::string("cut-") + GetParam().file, whole.substr(0, cut));
    ::testing::internal::CaptureStderr();
    const auto sound = engine->LoadSound(path);
    const std::string soundLog = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    const auto music = engine->LoadMusic(path);
    const std::string musicLog = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(soundLog), sound ? 0U : 1U) << "cut at " << cut << ": " << soundLog;
    EXPECT_EQ(Lines(musicLog), music ? 0U : 1U) << "cut at " << cut << ": " << musicLog;
    if (sound) {
      EXPECT_LE(sound->GetSeconds(), 1.0 + 0.01) << "cut at " << cut;
    }
    if (music) {
      engine->PlayMusic(music, 0, false);
    }
  }
  engine->StopMusic(0);
  // The checks refuse no more than they must: the whole file loads.
  EXPECT_NE(engine->LoadSound(source), nullptr);
  EXPECT_NE(engine->LoadMusic(source), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Audio, CutShort,
    ::testing::Values(CutCase{"Ogg", "tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                      CutCase{"Flac", "tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      CutCase{"Wav16", "tone16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16}),
    [](const ::testing::TestParamInfo<CutCase>& testCase) {
      return std::string(testCase.param.name);
    });

// A data chunk claiming 4 GB in a file of a few hundred bytes.
TEST_F(SoundFiles, AWavClaimingMoreDataThanItHoldsLoadsWhatIsThereOrIsRefused) {
  std::string w = FloatWav(test::Square(64, 0.5F));
  w[40] = w[41] = w[42] = w[43] = '\xff';
  ::testing::internal::CaptureStderr();
  const auto sound = engine->LoadSound(Write("huge.wav", w));
  const std::string log = ::testing::internal::GetCapturedStderr();
  if (sound == nullptr) {
    EXPECT_EQ(Lines(log), 1U) << log;
  } else {
    EXPECT_LE(sound->GetSeconds(), 64.0 / 48000 + 1e-9);
  }
}

// Formats the decoder converts: 16-bit mono at another rate becomes float
// stereo at the engine's rate, the same length in time.
TEST_F(SoundFiles, AConvertedWavKeepsItsLength) {
  const auto sound = engine->LoadSound(
      Write("mono.wav", test::Pcm16Wav(std::vector<std::int16_t>(22050, 1000), 22050)));
  ASSERT_NE(sound, nullptr);
  EXPECT_NEAR(sound->GetSeconds(), 1.0, 0.01);
}

// Decoding whole, held to the bound: a sound of exactly the bound and its
// second to spare loads, one frame more is refused, and nothing is no sound.
struct DecodeCase {
  const char* name;
  std::size_t frames;
  const char* says;  // empty: it loads
};

class DecodeWhole : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeWhole, HoldsASoundToItsBound) {
  test::LevelStream stream(0.5F, GetParam().frames);
  audio::detail::Pcm pcm;
  const core::Error why = audio::detail::DecodeWhole(stream, 1.0, pcm);
  EXPECT_EQ(why.Message(), GetParam().says);
  if (!why) {
    EXPECT_EQ(pcm.frames, GetParam().frames);
    ASSERT_EQ(pcm.samples.size(), 2 * GetParam().frames);
    EXPECT_EQ(pcm.samples.back(), 0.5F);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Audio, DecodeWhole,
    ::testing::Values(DecodeCase{"OneFrame", 1, ""}, DecodeCase{"AtTheBound", 96000, ""},
                      DecodeCase{"PastTheBound", 96001, "it decodes to more than a sound may hold"},
                      DecodeCase{"Nothing", 0, "it decodes to no sound"}),
    [](const ::testing::TestParamInfo<DecodeCase>& testCase) {
      return std::string(testCase.param.name);
    });

}  // namespace
}  // namespace sapling
