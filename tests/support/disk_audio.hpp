#pragma once

// The audio engine against real SDL, through SDL's disk audio driver: what
// the engine mixed is read back from the driver's file, which it writes at
// the pace of a real device. The fixture and the readings of the mix.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sapling/audio/audio.hpp"
#include "sapling/sdl/audio.hpp"
#include "support/patience.hpp"
#include "support/sound_fixtures.hpp"

namespace sapling::test {

inline constexpr int kRate = 48000;
inline constexpr std::size_t kFramesPerMs = kRate / 1000;

class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("sapling-audio-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    output = (dir / "mixed.raw").string();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  }
  void TearDown() override {
    engine.reset();
    std::filesystem::remove_all(dir);
  }

  void Open() {
    engine = sdl::NewSdlAudioEngine();
    ASSERT_TRUE(engine->IsAudible());
  }

  std::string Path(const std::string& name, const std::string& bytes) {
    std::string path = (dir / name).string();
    WriteFile(path, bytes);
    return path;
  }

  std::shared_ptr<audio::Sound> Sound(const std::vector<float>& samples) {
    auto s = engine->LoadSound(Path("s" + std::to_string(made++) + ".wav", FloatWav(samples)));
    EXPECT_NE(s, nullptr);
    return s;
  }

  // Frames the disk driver has written to its file so far: the device's own
  // clock, which a loaded machine slows down along with everything else.
  std::size_t Written() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(output, error);
    return error ? std::size_t{0} : static_cast<std::size_t>(bytes) / 8;
  }

  // Until the driver has written `frames` in all, running `step` meanwhile
  // (a game's frames); false if the device stalls past the patience.
  bool WaitWritten(
      std::size_t frames, const std::function<void()>& step = [] {}) const {
    const auto deadline = std::chrono::steady_clock::now() + sapling_test::Patience();
    while (Written() < frames) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the audio device stalled at " << Written() << " frames";
        return false;
      }
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // Until the device has played `span` more than it had now: where a game's
  // wall-clock wait would be, but measured in the sound itself.
  bool WaitPlayed(
      std::chrono::milliseconds span, const std::function<void()>& step = [] {}) const {
    return WaitWritten(Written() + static_cast<std::size_t>(span.count()) * kFramesPerMs, step);
  }

  // Drops the engine (the driver's file is then complete) and reads it.
  Mixed Finish() {
    engine.reset();
    return test::ReadMixed(output);
  }

  std::filesystem::path dir;
  std::string output;
  std::shared_ptr<audio::AudioEngine> engine;
  int made = 0;
};

// First frame at or after `from` whose magnitude is above `floor`; npos if none.
inline std::size_t FirstLoud(const std::vector<float>& s, std::size_t from = 0,
                             float floor = 1e-4F) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (std::fabs(s[i]) > floor) {
      return i;
    }
  }
  return std::string::npos;
}

inline std::size_t LastLoud(const std::vector<float>& s, float floor = 1e-4F) {
  for (std::size_t i = s.size(); i > 0; --i) {
    if (std::fabs(s[i - 1]) > floor) {
      return i - 1;
    }
  }
  return std::string::npos;
}

inline float Peak(const std::vector<float>& s, std::size_t from, std::size_t to) {
  float p = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) {
    p = std::max(p, std::fabs(s[i]));
  }
  return p;
}

}  // namespace sapling::test
