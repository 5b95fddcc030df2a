// The device as the SDL backend holds it: one engine at a time, given back
// when dropped, and a silent engine with one line when there is none.

#include "sapling/sdl/audio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "sapling/audio/audio.hpp"
#include "support/disk_audio.hpp"
#include "support/sound_fixtures.hpp"

namespace sapling {
namespace {

using test::DiskAudio;
using test::Square;

TEST_F(DiskAudio, SoundsOutliveTheirEngineAndAnotherEngineCanOpenAfter) {
  Open();
  const auto tone = Sound(Square(4800, 0.5F));
  (void)engine->Play(tone);
  engine.reset();
  EXPECT_GT(tone->GetSeconds(), 0.09);
  Open();
  (void)engine->Play(tone);
  // Only one engine holds the device; a second is silent, not broken.
  ::testing::internal::CaptureStderr();
  const auto second = sdl::NewSdlAudioEngine();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(second->IsAudible());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// No device: one line, then silence that still answers every call.
struct NoDeviceCase {
  const char* name;
  const char* driver;
};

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
  EXPECT_EQ(engine->LoadSound("/nonexistent.wav"), nullptr);
  EXPECT_FALSE(engine->Play(nullptr).IsPlaying());
  engine->PlayMusic(nullptr, 1.0, true);
  engine->StopMusic(1.0);
  EXPECT_FALSE(engine->IsMusicPlaying());
  engine->SetBusVolume(audio::Bus::Music, 0.25);
  EXPECT_EQ(engine->GetBusVolume(audio::Bus::Music), 0.25);
  engine->StopAll();
}

INSTANTIATE_TEST_SUITE_P(Audio, NoDevice,
                         ::testing::Values(NoDeviceCase{"DummyDriver", "dummy"},
                                           NoDeviceCase{"NoSuchDriver", "no_such_driver"}),
                         [](const ::testing::TestParamInfo<NoDeviceCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

}  // namespace
}  // namespace sapling
