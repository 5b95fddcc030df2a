// Sounds that follow nodes, through SDL's disk audio driver: paused with
// their node, stopped when it is freed or destroyed, and an engine dropped in
// the middle of an update pass.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sapling/audio/audio.hpp"
#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "support/disk_audio.hpp"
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

TEST_F(DiskAudio, AFollowedSoundIsSilentWhileItsNodeIsPausedAndStopsWhenItIsFreed) {
  Open();
  const auto root = node::NewNode();
  const auto owner = node::NewNode();
  root->AddChild(owner);
  audio::PlayOptions options;
  options.Loop = true;
  options.Follow = owner;
  const audio::PlayHandle handle = engine->Play(Sound(Constant(480, 0.5F)), options);
  // The game's frames: only the tree's update pass, no call into the engine.
  const auto frames = [&](std::chrono::milliseconds span) {
    ASSERT_TRUE(WaitPlayed(span, [&] { ASSERT_FALSE(root->Update()); }));
  };
  frames(100ms);
  owner->SetProcessMode(node::PausedProcessMode);
  frames(200ms);
  EXPECT_TRUE(handle.IsPlaying()) << "paused is not stopped";
  owner->SetProcessMode(node::DefaultProcessMode);
  frames(100ms);
  ASSERT_FALSE(owner->Free());
  frames(20ms);
  EXPECT_FALSE(handle.IsPlaying());
  frames(100ms);
  const Mixed m = Finish();

  // Loud, then a silence of about the pause, then loud, then silent for good.
  const std::size_t on = FirstLoud(m.left);
  ASSERT_NE(on, std::string::npos);
  std::size_t off = on;
  while (off < m.left.size() && m.left[off] == 0.5F) {
    ++off;
  }
  const std::size_t back = FirstLoud(m.left, off);
  ASSERT_NE(back, std::string::npos) << "it never resumed";
  const double pausedMs = static_cast<double>(back - off) / kFramesPerMs;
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
  auto owner = node::NewNode();
  const auto root = node::NewNode();
  audio::PlayOptions options;
  options.Loop = true;
  options.Follow = owner;
  const audio::PlayHandle handle = engine->Play(Sound(Constant(480, 0.5F)), options);
  ASSERT_FALSE(root->Update());
  EXPECT_TRUE(handle.IsPlaying());
  owner.reset();
  ASSERT_FALSE(root->Update());
  EXPECT_FALSE(handle.IsPlaying());
  // A node gone before the play: nothing plays.
  options.Follow = owner;
  auto gone = node::NewNode();
  options.Follow = gone;
  gone.reset();
  EXPECT_FALSE(engine->Play(Sound(Constant(480, 0.5F)), options).IsPlaying());
}

// The engine dropped from a callback in the middle of an update pass, with
// sounds following nodes, and a callback that throws: the pass ends cleanly
// and nothing reaches the engine that is gone.
TEST_F(DiskAudio, TheEngineCanBeDroppedFromInsideAnUpdatePass) {
  Open();
  const auto root = node::NewNode();
  const auto owner = node::NewNode();
  root->AddChild(owner);
  audio::PlayOptions options;
  options.Loop = true;
  options.Follow = owner;
  const audio::PlayHandle handle = engine->Play(Sound(Constant(480, 0.5F)), options);
  ASSERT_FALSE(root->Update());
  bool thrown = false;
  owner->OnUpdate([&]() -> core::Error {
    if (!thrown) {
      thrown = true;
      throw 7;
    }
    engine.reset();
    owner->SetProcessMode(node::PausedProcessMode);
    return core::NoError();
  });
  EXPECT_THROW((void)root->Update(), int);
  EXPECT_TRUE(handle.IsPlaying());
  ASSERT_FALSE(root->Update());
  EXPECT_EQ(engine, nullptr);
  EXPECT_FALSE(handle.IsPlaying());
  ASSERT_FALSE(root->Update());
  ASSERT_FALSE(owner->Free());
  ASSERT_FALSE(root->Update());
}

}  // namespace
}  // namespace sapling
