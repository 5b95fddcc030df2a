// AnimatedSprite2D: clips advanced on the game's time, only while the node
// processes, drawn exactly as a Sprite2D with the same Region. The tree tests
// draw into a recording renderer; the pixel suite reads the frames back from
// a real window.

#include "sapling/node/animated_sprite2d.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/frame_loop.hpp"
#include "sapling/game_loop.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/camera2d.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;

namespace rendering = sapling::rendering;
using testing_support::FakeTexture;

// Records every texture draw, plain or full, with what it was given and the
// space it landed in, so two scenes' draws can be compared field by field.
class RecordingRenderer final : public rendering::Renderer2D {
 public:
  struct DrawCall {
    rendering::Texture2D* texture;
    core::Rect2D rect;
    core::Vector2 position;
    double rotation;
    bool full;  // DrawTexture2DEx
    core::Vector2 origin;
    core::Vector2 pivot;
    core::Vector2 scale;
    bool flipH;
    bool flipV;
    std::uint32_t tint;
    rendering::BlendMode blend;
    bool screen;
    bool operator==(const DrawCall&) const = default;
  };

  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    draws.push_back({input.Texture,
                     input.Rect,
                     input.Position,
                     input.Rotation,
                     false,
                     {},
                     {},
                     {1, 1},
                     false,
                     false,
                     0xFFFFFFFFU,
                     rendering::BlendMode::Blend,
                     screen});
    return core::NoError();
  }
  core::Error DrawTexture2DEx(const rendering::DrawTexture2DExInput& input) override {
    draws.push_back({input.Texture, input.Rect, input.Position, input.Rotation, true, input.Origin,
                     input.Pivot, input.Scale, input.FlipH, input.FlipV,
                     __builtin_bit_cast(std::uint32_t, input.Tint), input.Blend, screen});
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
  core::Error SetScreenSpace(bool on) override {
    screen = on;
    return core::NoError();
  }

  std::vector<DrawCall> draws;
  bool screen = false;
};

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
  sprite->SetSpeedScale(c.speed);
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
        AdvanceCase{"SpeedNaNHolds",
                    {.Fps = 4},
                    4,
                    0.5,
                    {0, 0},
                    true,
                    std::numeric_limits<double>::quiet_NaN()},
        // A step near a double's range lands somewhere in the loop, never sticks.
        AdvanceCase{"SpeedAtDoubleRangeStaysInTheLoop", {.Fps = 4}, 4, 0.25, {0, 0}, true, 1e308},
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

// Clips added from inside the finished callback move the clip storage the
// step reads from; the next passes must read the new storage (the
// sanitizers watch this).
TEST_F(AnimatedSpriteTest, ClipsAddedOrReplacedFromTheFinishedCallback) {
  const auto cells = Cells();
  ASSERT_TRUE(Ok(sprite->AddClip("once", {.Frames = {cells[0]}, .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->Play("once")));
  sprite->OnFinished([&](const std::string&) {
    for (int i = 0; i < 64; ++i) {
      if (auto err = sprite->AddClip("extra" + std::to_string(i), {.Frames = {cells[1]}})) {
        return err;
      }
    }
    if (auto err = sprite->AddClip("walk", {.Frames = {cells[4], cells[5]}, .Fps = 4})) {
      return err;
    }
    // Replacing the clip that just ended, then playing another.
    if (auto err = sprite->AddClip("once", {.Frames = {cells[7]}, .Fps = 4, .Loop = false})) {
      return err;
    }
    return sprite->Play("walk");
  });
  root->AddChild(sprite);
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(sprite->GetClip(), "walk");
  EXPECT_EQ(sprite->Region, cells[4]);
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(sprite->Region, cells[5]);
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(sprite->Region, cells[4]);
  // And the replaced once-clip plays its new frame.
  ASSERT_TRUE(Ok(sprite->Play("once")));
  EXPECT_EQ(sprite->Region, cells[7]);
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

TEST(AnimatedSpriteGridTest, AtMostMaxGridCellsCells) {
  ASSERT_EQ(node::MaxGridCells, 65536);
  const core::Rect2D sheet{0, 0, 16384, 16384};
  const auto most = node::GridFrames(sheet, 256, 256);
  ASSERT_EQ(most.size(), 65536U);
  EXPECT_EQ(most.back(), (core::Rect2D{255 * 64, 255 * 64, 64, 64}));
  const core::Rect2D strip{0, 0, 70000, 16};
  EXPECT_EQ(node::GridFrames(strip, 65536, 1).size(), 65536U);
  // One cell over the cap, checked before the 8.6 GB grid of 1-pixel cells
  // so that a loader without the cap fails here instead of asking for it.
  ASSERT_TRUE(node::GridFrames(sheet, 256, 257).empty());
  EXPECT_TRUE(node::GridFrames(strip, 65537, 1).empty());
  EXPECT_TRUE(node::GridFrames(sheet, 16384, 16384).empty());
  EXPECT_TRUE(node::GridFrames(sheet, std::numeric_limits<int>::max(), 2).empty());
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

namespace {

// ---------------------------------------------------------------------------
// Drawn as a Sprite2D: the same scene built twice, once with an animated
// sprite and once with a Sprite2D whose Region is the animated one's frame,
// must make the same draws, in the same order and space, on both paths.

struct SceneCase {
  const char* name;
  int z;          // the sprite's ZIndex: not 0 sorts the draw
  bool layer;     // under a ScreenLayer
  bool children;  // with a child sprite of its own, and a draw callback
  bool fields;    // with flips, tint, scale and origin set as well
};

std::string SceneName(const testing::TestParamInfo<SceneCase>& info) { return info.param.name; }

class AnimatedSpriteDrawTest : public testing::TestWithParam<SceneCase> {
 protected:
  void TearDown() override { core::ClearFrameDelta(); }

  // root: a world sprite, then (under a screen layer or not) a sibling at
  // ZIndex 2 and the sprite under test.
  std::vector<RecordingRenderer::DrawCall> Draws(const std::shared_ptr<node::Sprite2D>& sprite) {
    const SceneCase& c = GetParam();
    auto root = node::NewNode();
    auto world = node::NewSprite2D(texture);
    world->Position = {5, 6};
    root->AddChild(world);
    std::shared_ptr<node::Node> parent = root;
    if (c.layer) {
      auto layer = node::NewScreenLayer();
      root->AddChild(layer);
      parent = layer;
    }
    auto sibling = node::NewSprite2D(texture);
    sibling->ZIndex = 2;
    sibling->Position = {1, 2};
    parent->AddChild(sibling);
    sprite->Position = {30, 40};
    sprite->Rotation = 15;
    if (c.z != 0) {
      sprite->ZIndex = c.z;
    }
    if (c.fields) {
      sprite->FlipH = true;
      sprite->Scale = {2, -1};
      sprite->Tint = {255, 128, 0, 200};
      sprite->Origin = core::Vector2{8, 8};
    }
    if (c.children) {
      auto child = node::NewSprite2D(texture);
      child->Position = {3, 3};
      sprite->AddChild(child);
      sprite->OnDraw2D([](rendering::Renderer2D&) { return core::NoError(); });
    }
    parent->AddChild(sprite);
    RecordingRenderer renderer;
    EXPECT_TRUE(Ok(root->Draw(renderer)));
    return renderer.draws;
  }

  std::shared_ptr<FakeTexture> texture = std::make_shared<FakeTexture>(64, 32);
};

TEST_P(AnimatedSpriteDrawTest, DrawsExactlyAsASpriteWithItsFrameAsRegion) {
  const auto cells = Cells();
  auto animated = node::NewAnimatedSprite2D(texture);
  ASSERT_TRUE(Ok(animated->AddClip("walk", {.Frames = cells, .Fps = 4})));
  ASSERT_TRUE(Ok(animated->Play("walk")));
  core::PublishFrameDelta(0.5);
  ASSERT_TRUE(Ok(animated->Update()));  // on its own, as the top of a pass
  ASSERT_EQ(animated->GetFrame(), 2U);
  const auto got = Draws(animated);

  auto plain = node::NewSprite2D(texture);
  plain->Region = cells[2];
  const auto want = Draws(plain);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got, want);
  // The sprite's own draw is its frame, in the space of its layer.
  const auto own = std::find_if(got.begin(), got.end(), [](const auto& d) {
    return d.position.X == 30 && d.position.Y == 40;
  });
  ASSERT_NE(own, got.end());
  EXPECT_EQ(own->rect, cells[2]);
  EXPECT_EQ(own->screen, GetParam().layer);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, AnimatedSpriteDrawTest,
    testing::Values(SceneCase{"TreeOrder", 0, false, false, false},
                    SceneCase{"TreeOrderWithChildren", 0, false, true, false},
                    SceneCase{"TreeOrderWithFields", 0, false, false, true},
                    SceneCase{"SortedBelowItsSibling", -3, false, false, false},
                    SceneCase{"SortedAboveItsSibling", 7, false, true, true},
                    SceneCase{"ScreenLayer", 0, true, false, false},
                    SceneCase{"ScreenLayerSortedWithChildren", 5, true, true, false},
                    SceneCase{"ScreenLayerBelowItsSibling", 1, true, false, true}),
    SceneName);

// ---------------------------------------------------------------------------
// Under a screen layer with a ZIndex: paused mid-clip, resumed, then freed
// by its own finished callback while the rest of the layer goes on.

TEST_F(AnimatedSpriteTest, InAScreenLayerPausedMidClipThenFreedByItsOwnEnd) {
  const auto cells = Cells();
  auto layer = node::NewScreenLayer();
  auto hud = node::NewSprite2D(texture);
  hud->ZIndex = 1;
  layer->AddChild(hud);
  sprite->ZIndex = -4;  // below the HUD sprite although after it in the tree
  ASSERT_TRUE(Ok(sprite->AddClip("blast", {.Frames = cells, .Fps = 4, .Loop = false})));
  ASSERT_TRUE(Ok(sprite->Play("blast")));
  std::weak_ptr<node::AnimatedSprite2D> watch = sprite;
  int ends = 0;
  sprite->OnFinished([this, &ends](const std::string&) {
    ++ends;
    if (auto err = sprite->Free()) {
      return err;
    }
    sprite.reset();  // the last owner, from inside its own step
    return core::NoError();
  });
  layer->AddChild(sprite);
  root->AddChild(layer);

  const auto draw = [&] {
    RecordingRenderer renderer;
    EXPECT_TRUE(Ok(root->Draw(renderer)));
    return renderer.draws;
  };
  ASSERT_TRUE(Ok(Pass(0.25)));
  ASSERT_TRUE(Ok(Pass(0.125)));
  ASSERT_EQ(sprite->GetFrame(), 1U);

  // Paused a half-frame in: frozen, and still drawn below the HUD, in screen space.
  layer->SetProcessMode(node::PausedProcessMode);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(Ok(Pass(0.25)));
  }
  ASSERT_EQ(ends, 0) << "it played on while paused";
  ASSERT_EQ(sprite->GetFrame(), 1U);
  auto draws = draw();
  ASSERT_EQ(draws.size(), 2U);
  EXPECT_EQ(draws[0].rect, cells[1]);
  EXPECT_TRUE(draws[0].screen);
  EXPECT_EQ(draws[1].texture, texture.get());
  EXPECT_FALSE(draws[1].full) << "the HUD sprite's plain draw, above";

  // Resumed: the half-frame it had left, then on to its end.
  layer->SetProcessMode(node::DefaultProcessMode);
  ASSERT_TRUE(Ok(Pass(0.125)));
  EXPECT_EQ(sprite->GetFrame(), 2U);
  for (int i = 0; i < 6 && sprite; ++i) {
    ASSERT_TRUE(Ok(Pass(0.25)));
  }
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(layer->GetChildCount(), 1U);
  ASSERT_TRUE(Ok(Pass(0.25)));
  draws = draw();
  ASSERT_EQ(draws.size(), 1U);
  EXPECT_FALSE(draws[0].full);
}

// A game's own kind built on it gets its own Update, which still animates
// when it calls the base; drawing stays a sprite's.
TEST_F(AnimatedSpriteTest, AGamesSubclassStillAnimates) {
  class Hero : public node::AnimatedSprite2D {
   public:
    using AnimatedSprite2D::AnimatedSprite2D;
    core::Error Update() override {
      ++updates;
      return AnimatedSprite2D::Update();
    }
    int updates = 0;
  };
  auto hero = std::make_shared<Hero>(texture);
  ASSERT_TRUE(Ok(hero->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(hero->Play("walk")));
  root->AddChild(hero);
  ASSERT_TRUE(Ok(Pass(0.25)));
  ASSERT_TRUE(Ok(Pass(0.25)));
  EXPECT_EQ(hero->updates, 2);
  EXPECT_EQ(hero->GetFrame(), 2U);
  RecordingRenderer renderer;
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  ASSERT_EQ(renderer.draws.size(), 1U);
  EXPECT_EQ(renderer.draws[0].rect, Cells()[2]);
}

// The browser's path: each Step publishes its frame's delta and puts back
// what it found.
TEST_F(AnimatedSpriteTest, GameLoopStepPublishesItsDeltaForTheFrame) {
  ASSERT_TRUE(Ok(sprite->AddClip("walk", {.Frames = Cells(), .Fps = 4})));
  ASSERT_TRUE(Ok(sprite->Play("walk")));
  root->AddChild(sprite);
  RecordingRenderer renderer;
  testing_support::ScriptedInputHandler input;
  auto now = sapling::LoopClock::time_point{} + std::chrono::seconds(5);
  std::vector<double> seen;
  root->OnUpdate([&] {
    seen.push_back(core::FrameDelta());
    return core::NoError();
  });
  sapling::GameLoop loop(*root, renderer, input, {.Now = [&now] { return now; }});
  core::PublishFrameDelta(0.125);  // the host's own value
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(loop.Step().Failed());
    EXPECT_EQ(core::FrameDelta(), 0.125);
    now += std::chrono::milliseconds(250);
  }
  EXPECT_EQ(seen, (std::vector<double>{0, 0.25, 0.25}));
  EXPECT_EQ(sprite->GetFrame(), 2U);
}

}  // namespace
