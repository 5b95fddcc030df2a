// The audio engine against real SDL_mixer, through SDL's disk audio driver:
// what the engine mixed is read back from the driver's file, which it writes
// at the pace of a real device.

#include "sapling/audio/audio.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "sapling/node/node.hpp"
#include "sapling/sdl/audio.hpp"
#include "support/sound_fixtures.hpp"

namespace sapling {
namespace {

using namespace std::chrono_literals;
using test::Constant;
using test::FloatWav;
using test::Mixed;
using test::Square;
using test::WriteFile;

// Each audio test generates samples, writes them as WAV files, plays them through the engine and
// then compares the mixed frames with computed ones. SetUp points SDL at an output file, Open
// starts the engine, and Sound or Path supplies material; the test then sleeps while the device
// runs. Finish must come before the frames are examined and after the last call that needs the
// engine, because it destroys it. Timing rests on wall-clock sleeps, so positions are checked
// against wide windows, while most sample values are compared exactly or to float precision. The
// NoDevice tests skip the fixture and check an engine that has nothing to play on.
constexpr int kRate = 48000;
constexpr std::size_t kFramesPerMs = kRate / 1000;

// Owns the engine, a directory of its own for each test, and the file the driver writes there.
// Tests reach the engine through the shared `engine` member, which is null until Open and again
// after Finish.
class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs apart. A parameterized name contains a
    // slash, as in ScaleTheAmplitude/HalfVolumeHalves, so the path can be two levels deep and
    // needs create_directories.
    dir = std::filesystem::temp_directory_path() /
          ("sapling-audio-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The path must be known and both variables set before Open, since SDL picks its driver and
    // output file when audio starts.
    output = (dir / "mixed.raw").string();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  }
  void TearDown() override {
    // The engine goes first, so that the driver is no longer writing into the directory when it is
    // removed. After Finish this reset does nothing.
    engine.reset();
    std::filesystem::remove_all(dir);
  }

  void Open() {
    engine = sdl::NewSdlAudioEngine();
    // Without this check a silent engine would only show up later as an empty recording.
    ASSERT_TRUE(engine->IsAudible());
  }

  std::string Path(const std::string& name, const std::string& bytes) {
    const std::string path = (dir / name).string();
    WriteFile(path, bytes);
    return path;
  }

  std::shared_ptr<audio::Sound> Sound(const std::vector<float>& samples) {
    // The counter gives every sound its own file, s0.wav, s1.wav and so on, so a later sound never
    // overwrites an earlier one.
    auto s = engine->LoadSound(Path("s" + std::to_string(made++) + ".wav", FloatWav(samples)));
    EXPECT_NE(s, nullptr);
    return s;
  }

  // Drops the engine (the driver's file is then complete) and reads it.
  Mixed Finish() {
    // Also drops the fixture's only reference, so a test may use its handles after this but not
    // `engine`.
    engine.reset();
    return test::ReadMixed(output);
  }

  std::filesystem::path dir;
  std::string output;
  std::shared_ptr<audio::AudioEngine> engine;
  int made = 0;
};

// First frame at or after `from` whose magnitude is above `floor`; npos if none.
std::size_t FirstLoud(const std::vector<float>& s, std::size_t from = 0, float floor = 1e-4F) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (std::fabs(s[i]) > floor) {
      return i;
    }
  }
  return std::string::npos;
}

std::size_t LastLoud(const std::vector<float>& s, float floor = 1e-4F) {
  // Counts down with i one past the frame examined, because an unsigned index could not go below
  // zero to end the loop. An empty vector gives npos.
  for (std::size_t i = s.size(); i > 0; --i) {
    if (std::fabs(s[i - 1]) > floor) {
      return i - 1;
    }
  }
  return std::string::npos;
}

// Largest magnitude in the half-open range from `from` to `to`. `to` is clamped to the end of the
// recording, and an empty range gives 0, which is also what silence gives.
float Peak(const std::vector<float>& s, std::size_t from, std::size_t to) {
  float p = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) {
    p = std::max(p, std::fabs(s[i]));
  }
  return p;
}

TEST_F(DiskAudio, APlayedToneIsThereAtItsTimeWholeAndUnchanged) {
  Open();
  const auto tone = Sound(Square(100 * kFramesPerMs, 0.5F));
  // Zero point for the expected onset: the recording's frame count is compared with the time
  // elapsed since here.
  const auto opened = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(150ms);
  const auto asked = std::chrono::steady_clock::now();
  const audio::PlayHandle handle = engine->Play(tone);
  EXPECT_TRUE(handle.IsPlaying());
  std::this_thread::sleep_for(300ms);
  // The tone lasts 100 ms, so after 300 ms the handle must have noticed the end by itself, with no
  // Stop.
  EXPECT_FALSE(handle.IsPlaying());
  const Mixed m = Finish();

  const std::size_t onset = FirstLoud(m.left);
  ASSERT_NE(onset, std::string::npos) << "nothing was mixed";
  const double askedMs = std::chrono::duration<double, std::milli>(asked - opened).count();
  // 48 frames make a millisecond, so an onset at frame 7200 is 150 ms. Asked at 150 ms, the tone
  // may begin anywhere between 100 and 250 ms.
  const double onsetMs = static_cast<double>(onset) / kFramesPerMs;
  // The device takes a buffer (21 ms) at a time and may already have one
  // queued; a loaded machine adds a little.
  EXPECT_GT(onsetMs, askedMs - 50.0);
  EXPECT_LT(onsetMs, askedMs + 100.0);
  // Every frame of the tone, in order, and nothing after it.
  const std::vector<float> want = Square(100 * kFramesPerMs, 0.5F);
  // `want` is interleaved, left at 2i and right at 2i + 1, while the recording is split by side.
  // The comparison is exact: at full volume and centre pan the mixer must not alter a sample.
  for (std::size_t i = 0; i < 100 * kFramesPerMs; ++i) {
    ASSERT_EQ(m.left[onset + i], want[2 * i]) << "frame " << i;
    ASSERT_EQ(m.right[onset + i], want[2 * i + 1]) << "frame " << i;
  }
  EXPECT_EQ(LastLoud(m.left), onset + 100 * kFramesPerMs - 1);
}

// One row of the gain table. wantLeft and wantRight are gains relative to the reference play, not
// amplitudes: 0.25 means a peak of 0.125 for the 0.5 tone.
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
  // The 60 ms reference has to be over before the bus volume changes, or the change would scale it
  // too.
  std::this_thread::sleep_for(150ms);
  engine->SetBusVolume(c.bus, c.busVolume);
  EXPECT_FLOAT_EQ(engine->GetBusVolume(c.bus), static_cast<float>(c.busVolume));
  audio::PlayOptions options;
  options.Volume = c.handleVolume;
  options.Pan = c.pan;
  (void)engine->Play(tone, options);
  std::this_thread::sleep_for(150ms);
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  ASSERT_FLOAT_EQ(Peak(m.left, first, first + 60 * kFramesPerMs), 0.5F);
  // The search starts 100 ms after the reference began: past its end at 60 ms and before the
  // second play at about 150 ms. A fixed offset is used because a silent case has no onset to
  // find.
  const std::size_t second = first + 100 * kFramesPerMs;
  EXPECT_FLOAT_EQ(Peak(m.left, second, m.left.size()), 0.5F * c.wantLeft);
  EXPECT_FLOAT_EQ(Peak(m.right, second, m.right.size()), 0.5F * c.wantRight);
}

// The pan rows fix the law: the side panned away from is scaled by 1 - |pan|, and the other stays
// at full. Pan 0.5 therefore gives left 0.5 and right 1. The Music row shows that plays do not go
// through that bus by default.
INSTANTIATE_TEST_SUITE_P(
    DiskAudio, Volumes,
    ::testing::Values(VolumeCase{"HalfVolumeHalves", 0.5, audio::Bus::Effects, 1, 0, 0.5F, 0.5F},
                      VolumeCase{"EffectsBusHalves", 1, audio::Bus::Effects, 0.5, 0, 0.5F, 0.5F},
                      VolumeCase{"MasterBusHalves", 1, audio::Bus::Master, 0.5, 0, 0.5F, 0.5F},
                      VolumeCase{"BusAndHandleMultiply", 0.5, audio::Bus::Master, 0.5, 0, 0.25F,
                                 0.25F},
                      VolumeCase{"MusicBusLeavesEffects", 1, audio::Bus::Music, 0, 0, 1, 1},
                      VolumeCase{"PanLeftSilencesRight", 1, audio::Bus::Effects, 1, -1, 1, 0},
                      VolumeCase{"PanHalfRightHalvesLeft", 1, audio::Bus::Effects, 1, 0.5, 0.5F,
                                 1},
                      VolumeCase{"ZeroIsSilent", 0, audio::Bus::Effects, 1, 0, 0, 0}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST_F(DiskAudio, AVolumeChangedWhilePlayingTakesHoldAtOnce) {
  Open();
  const auto tone = Sound(Square(300 * kFramesPerMs, 0.5F));
  const audio::PlayHandle handle = engine->Play(tone);
  std::this_thread::sleep_for(100ms);
  handle.SetVolume(0.5);
  std::this_thread::sleep_for(100ms);
  handle.Stop();
  EXPECT_FALSE(handle.IsPlaying());
  std::this_thread::sleep_for(150ms);
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  const std::size_t last = LastLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  // Only the first 50 ms are read, well inside the 100 ms before the change; the next line reads
  // the last 20 ms before the stop. The moment of change itself is not pinned down.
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
    // Starting at 0.1 keeps frame 0 above FirstLoud's floor, so the first loud frame is the start
    // of a pass. The top stays below 0.9, clear of clipping.
    ramp[2 * i] = ramp[2 * i + 1] = 0.1F + 0.8F * static_cast<float>(i) / kLength;
  }
  audio::PlayOptions options;
  options.Loop = true;
  const audio::PlayHandle handle = engine->Play(Sound(ramp), options);
  std::this_thread::sleep_for(200ms);
  // Ending the loop lets the current pass finish. A pass is 1000 frames, about 21 ms, so the 150
  // ms that follow are ample.
  handle.SetLoop(false);
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(handle.IsPlaying());
  const Mixed m = Finish();
  const std::size_t first = FirstLoud(m.left);
  const std::size_t last = LastLoud(m.left);
  ASSERT_NE(first, std::string::npos);
  const std::size_t played = last - first + 1;
  EXPECT_GT(played, 5 * kLength) << "it did not loop";
  // Stopped after about 200 ms, some 9.6 passes, the sound should run on to 10 whole ones: 10000
  // frames, remainder 0.
  EXPECT_EQ(played % kLength, 0U) << "a pass was cut short or padded";
  for (std::size_t i = 0; i < played; ++i) {
    ASSERT_EQ(m.left[first + i], ramp[2 * (i % kLength)]) << "frame " << i;
  }
}

TEST_F(DiskAudio, TheCrossFadeSumsToTheEqualPowerCurve) {
  Open();
  // Two different levels show which piece is heard. Their equal-power sum peaks at sqrt(0.16 +
  // 0.64), about 0.894, so the fade never clips.
  const float a = 0.4F;
  const float b = 0.8F;
  auto first = engine->LoadMusic(Path("a.wav", FloatWav(Constant(4800, a))));
  auto second = engine->LoadMusic(Path("b.wav", FloatWav(Constant(4800, b))));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  engine->PlayMusic(first);
  std::this_thread::sleep_for(150ms);
  // The same 0.1 s as the fade asked for below, in frames: 4800.
  constexpr std::size_t kFade = 100 * kFramesPerMs;
  engine->PlayMusic(second, 0.1, true);
  std::this_thread::sleep_for(250ms);
  EXPECT_TRUE(engine->IsMusicPlaying());
  engine->StopMusic(0.05);
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(engine->IsMusicPlaying());
  const Mixed m = Finish();

  const std::size_t start = FirstLoud(m.left);
  ASSERT_NE(start, std::string::npos);
  // The first piece loops seamlessly until the fade begins...
  std::size_t fade = start;
  // Frame 0 of the fade still equals `a`, so this scan runs one frame past it and the decrement
  // below steps back onto it.
  while (fade < m.left.size() && m.left[fade] == a) {
    ++fade;
  }
  ASSERT_GT(fade - start, 100 * kFramesPerMs);
  // ...whose frame 0 is exactly the first piece (cos 0 = 1, sin 0 = 0).
  --fade;
  for (std::size_t k = 0; k <= kFade; ++k) {
    // q runs from 0 to pi/2 over the fade. Halfway, at k = 2400, both gains are 0.707 and the sum
    // is 0.7071 * (0.4 + 0.8) = 0.8485.
    const double q = std::numbers::pi / 2 * static_cast<double>(k) / kFade;
    const double want = a * std::cos(q) + b * std::sin(q);
    ASSERT_NEAR(m.left[fade + k], want, 1e-5) << "frame " << k << " of the fade";
  }
  std::size_t end = fade + kFade + 1;
  while (end < m.left.size() && m.left[end] == b) {
    ++end;
  }
  // The new piece must hold its full level for at least 50 ms after the fade, looping without a
  // gap.
  EXPECT_GT(end - fade, kFade + 50 * kFramesPerMs);
  // Stopping fades out along the cosine, then nothing.
  constexpr std::size_t kOut = 50 * kFramesPerMs;
  for (std::size_t k = 0; k <= kOut; ++k) {
    const double want = b * std::cos(std::numbers::pi / 2 * static_cast<double>(k) / kOut);
    // `end` is the first frame that differs from `b`, so end - 1 is frame 0 of the fade-out, where
    // the cosine is 1.
    ASSERT_NEAR(m.left[end - 1 + k], want, 1e-5) << "frame " << k << " of the fade-out";
  }
  EXPECT_LE(LastLoud(m.left), end + kOut);
}

TEST_F(DiskAudio, AFollowedSoundIsSilentWhileItsNodeIsPausedAndStopsWhenItIsFreed) {
  Open();
  const auto root = node::NewNode();
  const auto owner = node::NewNode();
  // Only nodes under `root` are reached by the update pass that `frames` runs.
  root->AddChild(owner);
  audio::PlayOptions options;
  options.Loop = true;
  options.Follow = owner;
  const audio::PlayHandle handle = engine->Play(Sound(Constant(480, 0.5F)), options);
  // The game's frames: only the tree's update pass, no call into the engine.
  const auto frames = [&](std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until) {
      ASSERT_FALSE(root->Update());
      std::this_thread::sleep_for(2ms);
    }
  };
  frames(100ms);
  owner->SetProcessMode(node::PausedProcessMode);
  frames(200ms);
  EXPECT_TRUE(handle.IsPlaying()) << "paused is not stopped";
  owner->SetProcessMode(node::DefaultProcessMode);
  frames(100ms);
  ASSERT_FALSE(owner->Free());
  // The stop is not expected at the instant of Free; a few update passes are allowed first.
  frames(20ms);
  EXPECT_FALSE(handle.IsPlaying());
  frames(100ms);
  const Mixed m = Finish();

  // Loud, then a silence of about the pause, then loud, then silent for good.
  const std::size_t on = FirstLoud(m.left);
  ASSERT_NE(on, std::string::npos);
  std::size_t off = on;
  // The source is a constant 0.5, so the first frame with any other value marks where the pause
  // took hold.
  while (off < m.left.size() && m.left[off] == 0.5F) {
    ++off;
  }
  const std::size_t back = FirstLoud(m.left, off);
  ASSERT_NE(back, std::string::npos) << "it never resumed";
  const double pausedMs = static_cast<double>(back - off) / kFramesPerMs;
  // The node was paused for about 200 ms; the window allows for update steps and buffering at both
  // ends.
  EXPECT_GT(pausedMs, 150.0);
  EXPECT_LT(pausedMs, 300.0);
  EXPECT_LT(off - on, 150 * kFramesPerMs);
  const std::size_t last = LastLoud(m.left);
  EXPECT_LT(static_cast<double>(last - back) / kFramesPerMs, 170.0);
  // Resumed where it stopped: the loop of a constant shows no seam either.
  for (std::size_t i = back; i <= last; ++i) {
    ASSERT_EQ(m.left[i], 0.5F) << "frame " << i;
  }
}

TEST_F(DiskAudio, AFollowedSoundStopsWhenItsNodeIsDestroyed) {
  Open();
  // This owner is never added to the tree, so updating `root` alone has to be enough for the play
  // to notice its loss.
  auto owner = node::NewNode();
  const auto root = node::NewNode();
  audio::PlayOptions options;
  options.Loop = true;
  options.Follow = owner;
  const audio::PlayHandle handle = engine->Play(Sound(Constant(480, 0.5F)), options);
  ASSERT_FALSE(root->Update());
  EXPECT_TRUE(handle.IsPlaying());
  // options.Follow was set from this pointer and is still in scope, so the test passes only if
  // following does not keep the node alive.
  owner.reset();
  ASSERT_FALSE(root->Update());
  EXPECT_FALSE(handle.IsPlaying());
  // A node gone before the play: nothing plays.
  options.Follow = owner;
  auto gone = node::NewNode();
  options.Follow = gone;
  gone.reset();
  // A followed node that has expired differs from none set: the play is refused instead of running
  // unattached.
  EXPECT_FALSE(engine->Play(Sound(Constant(480, 0.5F)), options).IsPlaying());
}

TEST_F(DiskAudio, AnOldHandleNeverReachesTheVoiceThatReplacedIt) {
  Open();
  const auto tone = Sound(Constant(48000, 0.1F));
  audio::PlayOptions loop;
  loop.Loop = true;
  std::vector<audio::PlayHandle> handles;
  // Looping plays never end by themselves, so each one keeps its voice until the engine runs out.
  // The 10000 limit stops the test if plays are never refused.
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
  // All other voices are busy, so this play can only take the one just freed. The old handle must
  // then tell the new play from its own, though both used the same voice.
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

TEST_F(DiskAudio, SoundsOutliveTheirEngineAndAnotherEngineCanOpenAfter) {
  Open();
  const auto tone = Sound(Square(4800, 0.5F));
  (void)engine->Play(tone);
  // Destroyed while the tone is playing, which must leave the sound object usable: 4800 frames
  // still report about 0.1 s.
  engine.reset();
  EXPECT_GT(tone->GetSeconds(), 0.09);
  // Must follow the reset, since the new engine is audible only once the old one has let go of the
  // device.
  Open();
  (void)engine->Play(tone);
  // Only one engine holds the device; a second is silent, not broken.
  ::testing::internal::CaptureStderr();
  const auto second = sdl::NewSdlAudioEngine();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(second->IsAudible());
  // One newline means exactly one logged line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// No device: one line, then silence that still answers every call.
struct NoDeviceCase {
  const char* name;
  const char* driver;
};

// Sets the driver itself in place of DiskAudio. Nothing needs restoring, as DiskAudio sets the
// variable again before each of its tests.
class NoDevice : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(NoDevice, LogsOneLineAndRunsSilent) {
  ::setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
  ::testing::internal::CaptureStderr();
  const auto engine = sdl::NewSdlAudioEngine();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(engine, nullptr);
  EXPECT_FALSE(engine->IsAudible());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("No sound: no audio device"), std::string::npos) << log;
  // From here on, each call must return quietly with null pointers or a missing file, and nothing
  // may claim to be playing.
  EXPECT_EQ(engine->LoadSound("/nonexistent.wav"), nullptr);
  EXPECT_FALSE(engine->Play(nullptr).IsPlaying());
  engine->PlayMusic(nullptr, 1.0, true);
  engine->StopMusic(1.0);
  EXPECT_FALSE(engine->IsMusicPlaying());
  engine->SetBusVolume(audio::Bus::Music, 0.25);
  // Bus volumes are remembered even without a device. 0.25 is exact in binary, so no tolerance is
  // needed.
  EXPECT_EQ(engine->GetBusVolume(audio::Bus::Music), 0.25);
  engine->StopAll();
}

// SDL's dummy driver is real but makes no sound, while the other name matches no driver. Both must
// end in the same silent engine and message.
INSTANTIATE_TEST_SUITE_P(Audio, NoDevice,
                         ::testing::Values(NoDeviceCase{"DummyDriver", "dummy"},
                                           NoDeviceCase{"NoSuchDriver", "no_such_driver"}),
                         [](const ::testing::TestParamInfo<NoDeviceCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sapling
