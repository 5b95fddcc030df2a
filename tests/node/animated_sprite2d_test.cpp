// AnimatedSprite2D: clips advanced on the game's time, only while the node
// processes. The tree tests draw into a recording renderer; the last suite
// reads the frames back from a real window.

#include "sapling/node/animated_sprite2d.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/sdl/render2d.hpp"
#include "sapling/sdl/texture2d.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;

using testing_support::FakeTexture;
using testing_support::RecordingRenderer;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

// 4 x 2 cells of 16 x 16.
std::vector<core::Rect2D> Cells() { return node::GridFrames({0, 0, 64, 32}, 4, 2); }

class AnimatedSpriteTest : public testing::Test {
 protected:
  void TearDown() override { core::ClearFrameDelta(); }

  // One update pass of `delta` seconds on the root.
  core::Error Pass(double delta) {
    core::PublishFrameDelta(delta);
    return root->Update();
  }

  std::shared_ptr<FakeTexture> texture = std::make_shared<FakeTexture>(64, 32);
  std::shared_ptr<node::Node> root = node::NewNode();
  std::shared_ptr<node::AnimatedSprite2D> sprite = node::NewAnimatedSprite2D(texture);
};

// ---------------------------------------------------------------------------
// Which frame shows after each pass.

struct AdvanceCase {
  const char* name;
  node::AnimationClip clip;  // frames filled in from Cells() when empty
  std::size_t frameCount;
  double delta;
  std::vector<std::size_t> frames;  // after each pass
  bool playingAtEnd = true;
  double speed = 1;
};

std::string AdvanceName(const testing::TestParamInfo<AdvanceCase>& info) { return info.param.name; }

class AnimatedSpriteAdvanceTest : public AnimatedSpriteTest,
                                  public testing::WithParamInterface<AdvanceCase> {};

TEST_P(AnimatedSpriteAdvanceTest, ShowsTheFrameItsTimeReached) {
  const AdvanceCase& c = GetParam();
  node::AnimationClip clip = c.clip;
  const auto cells = Cells();
  clip.Frames.assign(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(c.frameCount));
  ASSERT_TRUE(Ok(sprite->AddClip("clip", clip)));
  ASSERT_TRUE(Ok(sprite->Play("clip")));
  sprite->SpeedScale = c.speed;
  root->AddChild(sprite);
  RecordingRenderer renderer;
  std::vector<std::size_t> seen;
  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    ASSERT_TRUE(Ok(Pass(c.delta)));
    seen.push_back(sprite->GetFrame());
    // What is drawn is that frame's cell.
    ASSERT_TRUE(Ok(root->Draw(renderer)));
    EXPECT_EQ(renderer.draws.back().rect, cells[sprite->GetFrame()]) << "after pass " << i + 1;
  }
  EXPECT_EQ(seen, c.frames);
  EXPECT_EQ(sprite->IsPlaying(), c.playingAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, AnimatedSpriteAdvanceTest,
    testing::Values(
        AdvanceCase{"FrameRateLoops", {.Fps = 4}, 4, 0.125, {0, 1, 1, 2, 2, 3, 3, 0, 0, 1}},
        AdvanceCase{
            "DurationPerFrame", {.Durations = {0.5, 0.25, 0.25}}, 3, 0.25, {0, 1, 2, 0, 0, 1}},
        AdvanceCase{
            "OnceStopsOnTheLastFrame", {.Fps = 4, .Loop = false}, 3, 0.25, {1, 2, 2, 2}, false},
        // A pass longer than a frame skips frames, keeping its place in time.
        AdvanceCase{"LongPassSkipsFrames", {.Fps = 4}, 4, 0.6, {2, 0, 3, 1}},
        AdvanceCase{"LongPassEndsAOnceClipOnTime", {.Fps = 4, .Loop = false}, 4, 10, {3}, false},
        AdvanceCase{"NoTimeNoChange", {.Fps = 4}, 4, 0, {0, 0, 0}},
        AdvanceCase{"TwiceAsFast", {.Fps = 4}, 4, 0.125, {1, 2, 3, 0}, true, 2},
        AdvanceCase{"SpeedNotAboveZeroHolds", {.Fps = 4}, 4, 0.5, {0, 0}, true, -1},
        // Whole loops go at once: a pass of millions of loops ends at once.
        AdvanceCase{"HugeSpeedEndsAtOnce",
                    {.Durations = {0.25, 0.25, 0.5}},
                    3,
                    0.25,
                    {1, 2},
                    true,
                    4e12 + 1}),
    AdvanceName);

// ---------------------------------------------------------------------------
// Processing: frozen while paused, resumed where it stood.

TEST_F(AnimatedSpriteTest, PausedAnimationIsFrozenAndResumesWhereItStood) {
  auto parent = node::NewNode();
  ASSERT_TRUE(Ok(sprite->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->Play("walk")));
  parent->AddChild(sprite);
  root->AddChild(parent);
  ASSERT_TRUE(Ok(Pass(0.25)));
  ASSERT_TRUE(Ok(Pass(0.125)));
  ASSERT_EQ(sprite->GetFrame(), 1U);

  parent->SetProcessMode(node::PausedProcessMode);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(Ok(Pass(0.25)));
  }
  EXPECT_EQ(sprite->GetFrame(), 1U);
  EXPECT_TRUE(sprite->IsPlaying());

  parent->SetProcessMode(node::DefaultProcessMode);
  ASSERT_TRUE(Ok(Pass(0.125)));  // the eighth of a second it had left
  EXPECT_EQ(sprite->GetFrame(), 2U);

  // An active sprite under a paused parent goes on.
  parent->SetProcessMode(node::PausedProcessMode);
  sprite->SetProcessMode(node::ActiveProcessMode);
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(sprite->GetFrame(), 3U);
}

// The animation is the node's first update step: its own callbacks see the
// frame of this pass, and a sprite with callbacks and children advances once.
TEST_F(AnimatedSpriteTest, OwnCallbacksRunAfterTheFrameAdvanced) {
  ASSERT_TRUE(Ok(sprite->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->Play("walk")));
  std::vector<std::size_t> seen;
  sprite->OnUpdate([&] {
    seen.push_back(sprite->GetFrame());
    return core::NoError();
  });
  sprite->AddChild(node::NewNode());
  root->AddChild(sprite);
  ASSERT_TRUE(Ok(Pass(0.25)));
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

// ---------------------------------------------------------------------------
// The end of a once-clip.

TEST_F(AnimatedSpriteTest, FinishedCallbackRunsOnceWhenAOnceClipEnds) {
  ASSERT_TRUE(Ok(sprite->AddClip("die", {.Frames = Cells(), .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->AddClip("idle", {.Frames = {Cells()[0]}, .Fps = 1})));
  std::vector<std::string> finished;
  sprite->OnFinished([&](const std::string& clip) {
    finished.push_back(clip);
    EXPECT_FALSE(sprite->IsPlaying());
    return core::NoError();
  });
  ASSERT_TRUE(Ok(sprite->Play("die")));
  root->AddChild(sprite);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Ok(Pass(0.25)));
  }
  EXPECT_TRUE(finished.empty()) << "the last frame has not had its time yet";
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Ok(Pass(0.25)));
  }
  EXPECT_EQ(finished, (std::vector<std::string>{"die"}));
  EXPECT_EQ(sprite->GetFrame(), 7U);
  EXPECT_EQ(sprite->GetClip(), "die");

  // Play on the ended clip starts it again; so does another clip.
  ASSERT_TRUE(Ok(sprite->Play("die")));
  EXPECT_EQ(sprite->GetFrame(), 0U);
  EXPECT_TRUE(sprite->IsPlaying());
  sprite->OnFinished([&](const std::string& clip) {
    finished.push_back(clip);
    return sprite->Play("idle");  // chained from inside the callback
  });
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Ok(Pass(0.25)));
  }
  EXPECT_EQ(finished, (std::vector<std::string>{"die", "die"}));
  EXPECT_EQ(sprite->GetClip(), "idle");
  EXPECT_TRUE(sprite->IsPlaying());
}

TEST_F(AnimatedSpriteTest, FinishedCallbackErrorsEndThePass) {
  ASSERT_TRUE(Ok(sprite->AddClip("once", {.Frames = {Cells()[0]}, .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->Play("once")));
  sprite->OnFinished([](const std::string&) { return core::Error("out of lives"); });
  bool after = false;
  sprite->OnUpdate([&] {
    after = true;
    return core::NoError();
  });
  root->AddChild(sprite);
  const core::Error err = Pass(0.25);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "out of lives");
  EXPECT_FALSE(after) << "the sprite's own callbacks come after the animation step";
}

// The callback frees the sprite and drops the last owner from inside the
// pass: the sprite lives until its step returns (the sanitizers watch this).
TEST_F(AnimatedSpriteTest, FinishedCallbackMayDropTheSprite) {
  ASSERT_TRUE(Ok(sprite->AddClip("once", {.Frames = {Cells()[0]}, .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->Play("once")));
  std::weak_ptr<node::AnimatedSprite2D> watch = sprite;
  sprite->OnFinished([this](const std::string&) {
    if (auto err = sprite->Free()) {
      return err;
    }
    sprite.reset();
    return core::NoError();
  });
  // As the only node of a tree of its own, and then under a root.
  auto lone = sprite;
  sprite->OnFinished([&lone](const std::string&) {
    lone.reset();
    return core::NoError();
  });
  sprite.reset();
  core::PublishFrameDelta(1);
  ASSERT_TRUE(Ok(lone->Update()));
  EXPECT_TRUE(watch.expired());

  sprite = node::NewAnimatedSprite2D(texture);
  watch = sprite;
  ASSERT_TRUE(Ok(sprite->AddClip("once", {.Frames = {Cells()[0]}, .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->Play("once")));
  sprite->OnFinished([this](const std::string&) {
    if (auto err = sprite->Free()) {
      return err;
    }
    sprite.reset();
    return core::NoError();
  });
  root->AddChild(sprite);
  ASSERT_TRUE(Ok(Pass(1)));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(root->GetChildCount(), 0U);
}

TEST_F(AnimatedSpriteTest, ThrowingFinishedCallbackLeavesTheTreeWalkable) {
  ASSERT_TRUE(Ok(sprite->AddClip("once", {.Frames = {Cells()[0]}, .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->Play("once")));
  sprite->OnFinished([](const std::string&) -> core::Error { throw std::runtime_error("boom"); });
  auto other = node::NewAnimatedSprite2D(texture);
  ASSERT_TRUE(Ok(other->AddClip("loop", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(other->Play("loop")));
  root->AddChild(sprite);
  root->AddChild(other);
  EXPECT_THROW((void)Pass(0.25), std::runtime_error);
  EXPECT_FALSE(sprite->IsPlaying());
  ASSERT_TRUE(Ok(Pass(0.25)));  // no second finish, and the rest of the tree runs
  EXPECT_EQ(other->GetFrame(), 1U);
}

// ---------------------------------------------------------------------------
// Clips refused, Play, Stop, Pause, SetFrame.

TEST_F(AnimatedSpriteTest, BadClipsAreRefusedAndChangeNothing) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const core::Rect2D cell{0, 0, 16, 16};
  struct Bad {
    node::AnimationClip clip;
    const char* message;
  };
  const Bad bad[] = {
      {{}, "Clip 'bad' has no frames"},
      {{.Frames = {{0, 0, 0, 16}}}, "Clip 'bad' has a frame of no size: X: 0, Y: 0, W: 0, H: 16"},
      {{.Frames = {{0, 0, 16, -1}}}, "Clip 'bad' has a frame of no size: X: 0, Y: 0, W: 16, H: -1"},
      {{.Frames = {{kNaN, 0, 16, 16}}},
       "Clip 'bad' has a frame of no size: X: NaN, Y: 0, W: 16, H: 16"},
      {{.Frames = {cell, cell}, .Durations = {0.1}}, "Clip 'bad' has 1 durations for 2 frames"},
      {{.Frames = {cell}, .Durations = {0}}, "Clip 'bad' has a frame duration that is not above 0"},
      {{.Frames = {cell}, .Durations = {kNaN}},
       "Clip 'bad' has a frame duration that is not above 0"},
      {{.Frames = {cell}, .Fps = 0}, "Clip 'bad' has a frame rate that is not above 0"},
      {{.Frames = {cell}, .Fps = std::numeric_limits<double>::infinity()},
       "Clip 'bad' has a frame rate that is not above 0"},
      {{.Frames = {cell}, .Fps = 1e-320}, "Clip 'bad' lasts too long"},
  };
  for (const Bad& b : bad) {
    const core::Error err = sprite->AddClip("bad", b.clip);
    ASSERT_TRUE(err.IsError()) << b.message;
    EXPECT_EQ(err.Message(), b.message);
  }
  EXPECT_FALSE(sprite->HasClip("bad"));
  const core::Error err = sprite->Play("bad");
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "No clip named 'bad'");
  EXPECT_EQ(sprite->GetClip(), "");
  EXPECT_FALSE(sprite->IsPlaying());
  EXPECT_EQ(sprite->Region, core::Rect2D{}) << "no clip: the whole texture";
}

TEST_F(AnimatedSpriteTest, PlayStopPauseAndSetFrame) {
  ASSERT_TRUE(Ok(sprite->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->AddClip("run", {.Frames = {Cells()[6], Cells()[7]}, .Fps = 4})));
  root->AddChild(sprite);
  ASSERT_TRUE(Ok(sprite->Play("walk")));
  ASSERT_TRUE(Ok(Pass(0.5)));
  ASSERT_EQ(sprite->GetFrame(), 2U);

  ASSERT_TRUE(Ok(sprite->Play("walk")));  // already on it: goes on
  EXPECT_EQ(sprite->GetFrame(), 2U);

  sprite->Pause();
  ASSERT_TRUE(Ok(Pass(0.5)));
  EXPECT_EQ(sprite->GetFrame(), 2U);
  ASSERT_TRUE(Ok(sprite->Play("walk")));  // resumes
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(sprite->GetFrame(), 3U);

  sprite->Stop();
  EXPECT_FALSE(sprite->IsPlaying());
  EXPECT_EQ(sprite->GetFrame(), 0U);
  EXPECT_EQ(sprite->Region, Cells()[0]);
  ASSERT_TRUE(Ok(Pass(1)));
  EXPECT_EQ(sprite->GetFrame(), 0U);

  ASSERT_TRUE(Ok(sprite->Play("run")));
  EXPECT_EQ(sprite->GetClip(), "run");
  EXPECT_EQ(sprite->Region, Cells()[6]);
  sprite->SetFrame(99);
  EXPECT_EQ(sprite->GetFrame(), 1U);
  EXPECT_EQ(sprite->Region, Cells()[7]);

  // Replacing the clip being played starts it again on its new frames.
  ASSERT_TRUE(Ok(sprite->AddClip("run", {.Frames = {Cells()[5]}, .Fps = 4})));
  EXPECT_EQ(sprite->GetFrame(), 0U);
  EXPECT_EQ(sprite->Region, Cells()[5]);
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(sprite->Region, Cells()[5]);
}

TEST(AnimatedSpriteGridTest, CellsRowByRow) {
  const auto cells = node::GridFrames({8, 4, 65, 33}, 4, 2);  // an odd pixel over each way
  ASSERT_EQ(cells.size(), 8U);
  EXPECT_EQ(cells[0], (core::Rect2D{8, 4, 16, 16}));
  EXPECT_EQ(cells[3], (core::Rect2D{56, 4, 16, 16}));
  EXPECT_EQ(cells[4], (core::Rect2D{8, 20, 16, 16}));
  EXPECT_EQ(cells[7], (core::Rect2D{56, 20, 16, 16}));
  EXPECT_TRUE(node::GridFrames({0, 0, 64, 32}, 0, 2).empty());
  EXPECT_TRUE(node::GridFrames({0, 0, 64, 32}, 2, -1).empty());
  EXPECT_TRUE(node::GridFrames({0, 0, 3, 32}, 4, 1).empty());
  EXPECT_TRUE(node::GridFrames({0, 0, std::numeric_limits<double>::quiet_NaN(), 32}, 4, 1).empty());
}

// ---------------------------------------------------------------------------
// The game's time.

// Without a clock, each pass is a fixed sixtieth of a second.
TEST_F(AnimatedSpriteTest, RunFrameAloneAdvancesAFixedStepPerPass) {
  core::ClearFrameDelta();
  EXPECT_EQ(core::FrameDelta(), core::kFixedFrameDelta);
  ASSERT_TRUE(Ok(sprite->AddClip("walk", {.Frames = Cells(), .Fps = 2})));
  ASSERT_TRUE(Ok(sprite->Play("walk")));
  root->AddChild(sprite);
  RecordingRenderer renderer;
  testing_support::ScriptedInputHandler input;
  for (int i = 0; i < 29; ++i) {
    ASSERT_FALSE(sapling::RunFrame(*root, renderer, input).Failed());
  }
  EXPECT_EQ(sprite->GetFrame(), 0U);
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(sapling::RunFrame(*root, renderer, input).Failed());
  }
  EXPECT_EQ(sprite->GetFrame(), 1U) << "half a second is 30 passes";
}

// Under GameLoop it follows the loop's clock, whatever the number of frames,
// and the fixed step is back once Run returns.
TEST_F(AnimatedSpriteTest, GameLoopTimeDrivesIt) {
  ASSERT_TRUE(Ok(sprite->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->Play("walk")));
  root->AddChild(sprite);
  RecordingRenderer renderer;
  testing_support::ScriptedInputHandler input;
  auto now = sapling::LoopClock::time_point{} + std::chrono::seconds(100);
  sapling::GameLoop* running = nullptr;
  int frames = 0;
  std::vector<std::size_t> seen;
  root->OnUpdate([&] {
    seen.push_back(sprite->GetFrame());
    now += std::chrono::milliseconds(250);  // each frame a quarter of a second apart
    if (++frames == 4) {
      running->Stop();
    }
    return core::NoError();
  });
  sapling::GameLoop loop(*root, renderer, input, {.Now = [&now] { return now; }});
  running = &loop;
  ASSERT_FALSE(loop.Run().Failed());
  // The first frame has no delta; each later one is a quarter second: a frame.
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(core::FrameDelta(), core::kFixedFrameDelta);
}

TEST(FrameDeltaTest, PublishedValuesAreSane) {
  core::PublishFrameDelta(0.5);
  EXPECT_EQ(core::FrameDelta(), 0.5);
  for (const double bad :
       {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    core::PublishFrameDelta(bad);
    EXPECT_EQ(core::FrameDelta(), 0) << bad;
  }
  core::ClearFrameDelta();
  EXPECT_EQ(core::FrameDelta(), core::kFixedFrameDelta);
}

// ---------------------------------------------------------------------------
// In a real window: the frame drawn is the clip's cell, at the cell's size.

TEST(AnimatedSpritePixelsTest, TheWindowShowsTheCurrentCell) {
  auto renderer = sapling::sdl::NewSdlRenderer2D(
      {"sapling animated sprite test " + std::to_string(::getpid()), 160, 120, false});
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(Ok(renderer->Draw()));
  // A sheet of two 16 x 16 cells: red, then green.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 32, 16, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(surface, nullptr);
  for (int y = 0; y < 16; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) +
                                          static_cast<std::ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < 32; ++x) {
      row[x] =
          x < 16 ? SDL_MapRGB(surface->format, 255, 0, 0) : SDL_MapRGB(surface->format, 0, 255, 0);
    }
  }
  SDL_Texture* sdlTexture = SDL_CreateTextureFromSurface(renderer->GetRenderer(), surface);
  SDL_FreeSurface(surface);
  ASSERT_NE(sdlTexture, nullptr);
  auto texture = std::make_shared<sapling::sdl::SdlTexture2D>(renderer->GetContext(), sdlTexture);

  auto root = node::NewNode();
  auto sprite = node::NewAnimatedSprite2D(texture);
  sprite->Position = {20, 30};
  ASSERT_TRUE(Ok(
      sprite->AddClip("blink", {.Frames = node::GridFrames(texture->GetRect(), 2, 1), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->Play("blink")));
  root->AddChild(sprite);

  const auto pixel = [&](int x, int y) {
    Uint32 value = 0;
    const SDL_Rect at{x, y, 1, 1};
    EXPECT_EQ(SDL_RenderReadPixels(renderer->GetRenderer(), &at, SDL_PIXELFORMAT_RGB888, &value, 4),
              0);
    return value & 0xFFFFFFU;
  };
  std::vector<Uint32> shown;
  for (int frame = 0; frame < 3; ++frame) {
    core::PublishFrameDelta(0.25);
    ASSERT_TRUE(Ok(root->Update()));
    ASSERT_TRUE(Ok(root->Draw(*renderer)));
    shown.push_back(pixel(27, 37));
    EXPECT_EQ(pixel(35, 37), shown.back());
    EXPECT_EQ(pixel(36, 37), 0U) << "a cell is 16 wide, not the sheet's 32";
    EXPECT_EQ(pixel(20, 30), shown.back()) << "its corner at the position";
    ASSERT_TRUE(Ok(renderer->Draw()));
  }
  core::ClearFrameDelta();
  EXPECT_EQ(shown, (std::vector<Uint32>{0x00FF00U, 0xFF0000U, 0x00FF00U}));
}

}  // namespace

namespace {

// A chain of animated sprites, each the child of the one before: every link
// advances once a pass, the walk needing no stack of its own per level.
TEST_F(AnimatedSpriteTest, DeepChainAdvancesEveryLinkOnce) {
  constexpr int kDepth = 100000;
  std::vector<std::shared_ptr<node::AnimatedSprite2D>> chain;
  std::shared_ptr<node::Node> parent = root;
  for (int i = 0; i < kDepth; ++i) {
    auto link = node::NewAnimatedSprite2D(texture);
    ASSERT_TRUE(Ok(link->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
    ASSERT_TRUE(Ok(link->Play("walk")));
    parent->AddChild(link);
    chain.push_back(link);
    parent = link;
  }
  ASSERT_TRUE(Ok(Pass(0.25)));
  ASSERT_TRUE(Ok(Pass(0.25)));
  for (const auto& link : {chain.front(), chain[kDepth / 2], chain.back()}) {
    EXPECT_EQ(link->GetFrame(), 2U);
  }
}

}  // namespace
