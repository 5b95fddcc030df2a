// The sample scene driven frame by frame through the real frame step, with a
// recording renderer and a scripted keyboard in place of SDL.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "main/main.hpp"
#include "sapling/core/log.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/sdl/scancodes.hpp"
#include "support/recording_renderer.hpp"
#include "support/scene_hooked_doubles.hpp"
#include "support/scene_log_lines.hpp"

namespace {

namespace node = sapling::node;
namespace sdl = sapling::sdl;
using sapling::input::Key;
using ::testing::ElementsAre;
using testing_support::FakeTexture;
using testing_support::HookedRenderer;
using testing_support::LogMessages;
using testing_support::ScriptedInputHandler;

// Builds the sample scene through game::Run, feeds it scripted keys and checks positions,
// rotations, process modes, draw calls and lifetimes after a known number of frames. Every test
// makes its own Scene, whose constructor runs the builder and fetches the nodes back from the root
// by index. A test then sets keys on the input, steps frames, and reads the nodes or what the
// renderer recorded. A key must be set before the frame that should see it, and it stays down
// until released. Motion adds up in small floating-point steps, so accumulated values are compared
// within kEps.
constexpr double kEps = 1e-9;

// The scene as the entry builds it, with the nodes fetched back from the root.
// The sprite is given a fake texture after Run (the loader can't load through
// a non-SDL renderer) so its draws can be checked.
struct Scene {
  // The member initialisers further down have already made the root, renderer, input and fake
  // texture when this body starts, so it only has to wire them together.
  explicit Scene(bool giveTexture = true, testing_support::CallHook rendererHook = {}) {
    root->Name = "Root";
    // Must be in place before Run, because the camera is set on the renderer while Run is still
    // going.
    renderer->onCall = std::move(rendererHook);
    // The two times around Run are later passed to LogMessages as the bounds for the captured
    // lines.
    runStarted = std::time(nullptr);
    ::testing::internal::CaptureStderr();
    game::Run(root, renderer, input);
    runLog = ::testing::internal::GetCapturedStderr();
    runEnded = std::time(nullptr);

    // A child of another type casts to null, so a changed attachment order is reported below
    // instead of being used as the wrong node.
    camera = std::dynamic_pointer_cast<node::Camera2D>(root->GetChild(0));
    controller = std::dynamic_pointer_cast<node::Node>(root->GetChild(1));
    sprite = std::dynamic_pointer_cast<node::Sprite2D>(root->GetChild(2));
    if (!camera || !controller || !sprite) {
      // A constructor can't use ASSERT macros, since they return from the function. The failure is
      // recorded and construction goes on, hence the separate null check on the sprite.
      ADD_FAILURE() << "Run did not attach camera node, controller and sprite in that order";
    }
    if (sprite) {
      // Read before the fake texture replaces it, so a test can still see what Run itself left on
      // the sprite.
      textureAfterRun = sprite->GetTexture();
      if (giveTexture) {
        sprite->SetTexture(texture);
      }
    }
  }

  // Key state is left alone between the frames, so a key pressed beforehand counts as held for all
  // n of them.
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      app::RunFrame(*root, *renderer, *input);
    }
  }

  // A key that goes down, is seen in one frame, and comes up again in the next.
  void Tap(Key key) {
    // A tap costs two frames, and unpaused motion goes on in both. An action bound to the press,
    // such as Escape, happens in the first; one bound to the release, such as Space, in the
    // second.
    input->Press(key);
    Frames();
    input->Release(key);
    Frames();
  }

  // The list is never cleared here, so its size is the total number of texture draws since the
  // scene was built, not those of the last frame.
  [[nodiscard]] const std::vector<testing_support::RecordingRenderer::DrawCall>& Draws() const {
    return renderer->inner.draws;
  }

  std::shared_ptr<node::Node> root = node::NewNode();
  std::shared_ptr<HookedRenderer> renderer = std::make_shared<HookedRenderer>();
  std::shared_ptr<ScriptedInputHandler> input = std::make_shared<ScriptedInputHandler>();
  std::shared_ptr<FakeTexture> texture = std::make_shared<FakeTexture>(64, 48, "gopher");

  // These are owning pointers: the sprite stays readable through them after it has been removed
  // from the tree.
  std::shared_ptr<node::Camera2D> camera;
  std::shared_ptr<node::Node> controller;
  std::shared_ptr<node::Sprite2D> sprite;
  std::shared_ptr<sapling::rendering::Texture2D> textureAfterRun;
  std::string runLog;
  std::time_t runStarted = 0;
  std::time_t runEnded = 0;
};

// ---- What Run builds ----

TEST(GameSceneBuild, RootGetsCameraControllerAndSpriteInThatOrder) {
  Scene s(/*giveTexture=*/false);
  ASSERT_EQ(s.root->GetChildCount(), 3u);

  ASSERT_NE(s.camera, nullptr) << "first child is not a camera node";
  EXPECT_EQ(s.camera->GetName(), "");
  EXPECT_EQ(s.camera->Position.X, 0);
  EXPECT_EQ(s.camera->Position.Y, 0);
  EXPECT_EQ(s.camera->Zoom, 1);

  ASSERT_NE(s.controller, nullptr);
  EXPECT_EQ(s.controller->GetName(), "Controller");
  EXPECT_EQ(s.controller->GetProcessMode(), node::ActiveProcessMode);
  EXPECT_EQ(dynamic_cast<node::Node2D*>(s.controller.get()), nullptr)
      << "the controller is a plain node";

  ASSERT_NE(s.sprite, nullptr) << "last child is not a sprite";
  EXPECT_EQ(s.sprite->GetName(), "Gopher");
  EXPECT_EQ(s.sprite->GetProcessMode(), node::DefaultProcessMode);
  EXPECT_EQ(s.sprite->Position.X, 0);
  EXPECT_EQ(s.sprite->Position.Y, 0);
  EXPECT_EQ(s.sprite->Rotation, 0);
  EXPECT_TRUE(s.sprite->IsVisible());
  EXPECT_EQ(s.textureAfterRun, nullptr) << "a non-SDL renderer can't load a texture";

  // Being in the root's child list is not enough; each child's own parent link has to name the
  // root as well.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(static_cast<node::Node*>(s.root->GetChild(i).get())->GetParent(), s.root.get())
        << "child " << i;
  }
}

TEST(GameSceneBuild, CameraNodesCameraIsTheRenderersCurrentCamera) {
  Scene s;
  ASSERT_NE(s.camera, nullptr);
  ASSERT_NE(s.camera->GetCamera(), nullptr);
  EXPECT_EQ(s.renderer->inner.camera, s.camera->GetCamera());
  // An exact match, so building the scene may neither set the camera twice nor update or present a
  // frame.
  EXPECT_THAT(s.renderer->inner.events, ElementsAre("SetCamera"));
  // The EXPECT above doesn't stop the test, so the pointer is checked before it is dereferenced.
  ASSERT_NE(s.renderer->inner.camera, nullptr);
  const auto mods = s.renderer->inner.camera->GetModifiers();
  EXPECT_EQ(mods.Zoom, 1);
  EXPECT_EQ(mods.Offset.X, 0);
  EXPECT_EQ(mods.Offset.Y, 0);
}

TEST(GameSceneBuild, LogsHelloWorldOnceAfterTheCameraIsEnabled) {
  // The renderer writes a marker line when its camera is set, so the order of
  // the two ready callbacks shows in the log itself.
  Scene s(true, [](std::string_view call) {
    if (call == "renderer.SetCamera") {
      sapling::core::Log("[camera set]");
    }
  });
  // ElementsAre rejects extra lines too, so a second greeting would fail as surely as a wrong
  // order. The bounds are widened by a second on each side.
  EXPECT_THAT(LogMessages(s.runLog, s.runStarted - 1, s.runEnded + 1),
              ElementsAre("Renderer is not an SDL renderer", "[camera set]", "Hello world!"))
      << s.runLog;
}

TEST(GameSceneBuild, SpriteWithoutTextureDrawsNothingAndTheGameRuns) {
  Scene s(/*giveTexture=*/false);
  s.input->Press(sdl::SCANCODE_D);
  // D adds 0.02 to X per pass, so three passes give 0.06.
  s.Frames(3);
  EXPECT_TRUE(s.Draws().empty());
  EXPECT_NEAR(s.sprite->Position.X, 0.06, kEps) << "the sprite still updates";
}

// ---- Movement and turning ----

TEST(GameSceneMotion, HeldKeysMoveTwoUnitsInOneHundredPasses) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    double x;
    double y;
  };
  // A held key moves the sprite 0.02 per pass, so 100 passes give 2. Opposite keys sum to zero.
  // The diagonal is not normalised: D+S gives the full 2 on both axes, not about 1.41.
  const std::vector<Case> cases = {
      {"D", {sdl::SCANCODE_D}, 2, 0},
      {"A", {sdl::SCANCODE_A}, -2, 0},
      {"S (down the screen)", {sdl::SCANCODE_S}, 0, 2},
      {"W (up the screen)", {sdl::SCANCODE_W}, 0, -2},
      {"D+A cancel", {sdl::SCANCODE_D, sdl::SCANCODE_A}, 0, 0},
      {"S+W cancel", {sdl::SCANCODE_S, sdl::SCANCODE_W}, 0, 0},
      {"D+S diagonal", {sdl::SCANCODE_D, sdl::SCANCODE_S}, 2, 2},
      {"A+W diagonal", {sdl::SCANCODE_A, sdl::SCANCODE_W}, -2, -2},
      {"other keys do nothing", {sdl::SCANCODE_Q, sdl::SCANCODE_UNKNOWN}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scene per case, so neither held keys nor position carry over from the one before.
    Scene s;
    for (Key key : c.keys) {
      s.input->Press(key);
    }
    s.Frames(100);
    EXPECT_NEAR(s.sprite->Position.X, c.x, kEps);
    EXPECT_NEAR(s.sprite->Position.Y, c.y, kEps);
    EXPECT_NEAR(s.sprite->Rotation, 1.0, kEps) << "turning goes on while moving";

    // One texture draw per frame, showing the state this frame's update left.
    ASSERT_EQ(s.Draws().size(), 100u);
    // Compared exactly, without kEps: the draw must carry the very values the sprite holds after
    // its update. A draw made before the update would lag by one step, with rotation near 0.99
    // instead of 1.
    const auto& last = s.Draws().back();
    EXPECT_EQ(last.position.X, s.sprite->Position.X);
    EXPECT_EQ(last.position.Y, s.sprite->Position.Y);
    EXPECT_EQ(last.rotation, s.sprite->Rotation);
  }
}

TEST(GameSceneMotion, TurnsByOneHundredthOfADegreePerPassAndDrawsThat) {
  Scene s;
  for (int frame = 1; frame <= 5; ++frame) {
    s.Frames();
    SCOPED_TRACE(frame);
    EXPECT_NEAR(s.sprite->Rotation, 0.01 * frame, kEps);
    // Fatal on purpose, since back() on an empty list is undefined.
    ASSERT_EQ(s.Draws().size(), static_cast<std::size_t>(frame));
    const auto& draw = s.Draws().back();
    EXPECT_EQ(draw.texture, s.texture.get());
    EXPECT_EQ(draw.rotation, s.sprite->Rotation);
    EXPECT_EQ(draw.position.X, 0);
    EXPECT_EQ(draw.position.Y, 0);
    EXPECT_EQ(draw.rect.X, 0);
    EXPECT_EQ(draw.rect.Y, 0);
    // The rectangle has to match the 64 by 48 size given to the fake texture.
    EXPECT_EQ(draw.rect.W, 64);
    EXPECT_EQ(draw.rect.H, 48);
  }
}

TEST(GameSceneMotion, SpaceReleaseReversesTurningInThePassThatSeesIt) {
  Scene s;
  s.Frames();
  EXPECT_NEAR(s.sprite->Rotation, 0.01, kEps);

  s.input->Press(sdl::SCANCODE_SPACE);
  // Three more passes at 0.01 take the rotation from 0.01 to 0.04.
  s.Frames(3);
  EXPECT_NEAR(s.sprite->Rotation, 0.04, kEps) << "pressing or holding Space changes nothing";

  s.input->Release(sdl::SCANCODE_SPACE);
  // 0.04 less 0.01 is 0.03. If the sprite turned before it looked at the key, this pass would
  // still add and give 0.05.
  s.Frames();
  EXPECT_NEAR(s.sprite->Rotation, 0.03, kEps) << "the negated speed applies in the release pass";
  // Two passes at -0.01 go from 0.03 to 0.01. A reversal on every pass would go up to 0.04 and
  // back, ending at 0.03.
  s.Frames(2);
  EXPECT_NEAR(s.sprite->Rotation, 0.01, kEps) << "one release reverses once, not every pass";

  s.Tap(sdl::SCANCODE_SPACE);  // -0.01 while held, then +0.01 after the second reversal
  EXPECT_NEAR(s.sprite->Rotation, 0.01, kEps);
  s.Frames();
  EXPECT_NEAR(s.sprite->Rotation, 0.02, kEps);
}

// ---- Pause ----

TEST(GameScenePause, EscapePausesInThePassThatSeesItAndResumesOnTheNextPress) {
  Scene s;
  s.input->Press(sdl::SCANCODE_D);
  s.Frames();
  ASSERT_NEAR(s.sprite->Position.X, 0.02, kEps);
  ASSERT_NEAR(s.sprite->Rotation, 0.01, kEps);

  // The controller runs before the sprite in the same pass, so the pass that
  // sees Escape already neither moves nor turns the sprite.
  s.input->Press(sdl::SCANCODE_ESCAPE);
  s.Frames();
  EXPECT_EQ(s.sprite->GetProcessMode(), node::PausedProcessMode);
  EXPECT_NEAR(s.sprite->Position.X, 0.02, kEps);
  EXPECT_NEAR(s.sprite->Rotation, 0.01, kEps);

  s.input->Release(sdl::SCANCODE_ESCAPE);
  // Three further frames without motion; with the moving frame and the one that paused, that makes
  // the five draws expected below.
  s.Frames(3);
  EXPECT_NEAR(s.sprite->Position.X, 0.02, kEps) << "D is still held, but the sprite is paused";
  EXPECT_NEAR(s.sprite->Rotation, 0.01, kEps);
  EXPECT_EQ(s.Draws().size(), 5u) << "a paused sprite is still drawn";

  // Escape came up in between, so this counts as a new press. D has been down all along, so the
  // resuming pass adds a full step, from 0.02 to 0.04.
  s.input->Press(sdl::SCANCODE_ESCAPE);
  s.Frames();
  EXPECT_EQ(s.sprite->GetProcessMode(), node::DefaultProcessMode);
  EXPECT_NEAR(s.sprite->Position.X, 0.04, kEps) << "resumed within the pass that sees Escape";
  EXPECT_NEAR(s.sprite->Rotation, 0.02, kEps);

  s.Frames();
  EXPECT_EQ(s.sprite->GetProcessMode(), node::DefaultProcessMode) << "held Escape toggles once";
  EXPECT_NEAR(s.sprite->Position.X, 0.06, kEps);
}

TEST(GameScenePause, SpaceReleasedWhilePausedIsLost) {
  Scene s;
  s.Frames();
  s.Tap(sdl::SCANCODE_ESCAPE);
  ASSERT_EQ(s.sprite->GetProcessMode(), node::PausedProcessMode);

  // Both frames of this tap fall within the pause, so the sprite's update doesn't run in the pass
  // where the release shows. Had the release been remembered, resuming would turn back from 0.01
  // to 0 instead of on to 0.02.
  s.Tap(sdl::SCANCODE_SPACE);
  EXPECT_NEAR(s.sprite->Rotation, 0.01, kEps);

  s.input->Press(sdl::SCANCODE_ESCAPE);
  s.Frames();
  EXPECT_EQ(s.sprite->GetProcessMode(), node::DefaultProcessMode);
  EXPECT_NEAR(s.sprite->Rotation, 0.02, kEps) << "still turning clockwise after resuming";
  s.Frames();
  EXPECT_NEAR(s.sprite->Rotation, 0.03, kEps);
}

TEST(GameScenePause, EscapeAndPInOneFrameToggleFirstThenRemove) {
  // With the root paused, the attached sprite does not process, so toggling
  // first resumes it (Default). Were it freed first, the parentless sprite
  // would process and the toggle would pause it instead.
  struct Case {
    const char* name;
    node::ProcessMode rootMode;
    node::ProcessMode spriteModeAfter;
  };
  const std::vector<Case> cases = {
      {"root processing", node::DefaultProcessMode, node::PausedProcessMode},
      {"root paused", node::PausedProcessMode, node::DefaultProcessMode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    // The controller's own mode is ActiveProcessMode, which lets it handle the keys even under a
    // paused root.
    s.root->SetProcessMode(c.rootMode);
    // Both keys go down before a single frame, so the controller meets them in the same pass and
    // its internal order decides the outcome.
    s.input->Press(sdl::SCANCODE_ESCAPE);
    s.input->Press(sdl::SCANCODE_P);
    s.Frames();

    EXPECT_EQ(s.sprite->GetProcessMode(), c.spriteModeAfter);
    EXPECT_EQ(s.sprite->GetParent(), nullptr);
    ASSERT_EQ(s.root->GetChildCount(), 2u);
    EXPECT_EQ(s.root->GetChild(0), s.camera);
    EXPECT_EQ(s.root->GetChild(1), s.controller);
  }
}

// ---- Removal ----

TEST(GameSceneRemove, PFreesTheSpriteForGoodWhileTheControllerKeepsWorking) {
  Scene s;
  s.input->Press(sdl::SCANCODE_D);
  s.Frames();
  ASSERT_EQ(s.Draws().size(), 1u);

  s.input->Press(sdl::SCANCODE_P);
  s.Frames();
  EXPECT_EQ(s.sprite->GetParent(), nullptr);
  ASSERT_EQ(s.root->GetChildCount(), 2u);
  EXPECT_EQ(s.root->GetChild(1), s.controller);
  EXPECT_EQ(s.Draws().size(), 1u) << "not drawn from the pass that removed it on";

  // The values are kept for exact comparison: with no update running, not even a rounding
  // difference may appear.
  const double x = s.sprite->Position.X;
  const double rotation = s.sprite->Rotation;
  // Only the event list is emptied. The draw list is kept, so its count of one still covers the
  // whole test.
  s.renderer->inner.events.clear();
  // P has to come up here, or pressing it again later would not be a new press.
  s.input->Release(sdl::SCANCODE_P);
  s.Frames(3);
  EXPECT_EQ(s.sprite->Position.X, x) << "D is held, but the sprite is no longer updated";
  EXPECT_EQ(s.sprite->Rotation, rotation);
  EXPECT_THAT(s.renderer->inner.events,
              ElementsAre("Update", "Draw", "Update", "Draw", "Update", "Draw"))
      << "only cleared frames are shown";

  // The controller still holds the sprite and still toggles its mode.
  s.Tap(sdl::SCANCODE_ESCAPE);
  EXPECT_EQ(s.sprite->GetProcessMode(), node::PausedProcessMode);
  s.Tap(sdl::SCANCODE_ESCAPE);
  EXPECT_EQ(s.sprite->GetProcessMode(), node::DefaultProcessMode);

  // P again frees a sprite that has no parent: the pass must not fail, or the
  // frame loop would end the game.
  s.input->Press(sdl::SCANCODE_P);
  // Update is called directly because Frames gives nothing back, and the returned error is what
  // matters here.
  const sapling::core::Error err = s.root->Update();
  EXPECT_FALSE(err) << err.Message();
  s.Frames(2);
  EXPECT_EQ(s.root->GetChildCount(), 2u);
  // The two earlier taps left the mode at default, so one more toggle has to end in paused.
  s.Tap(sdl::SCANCODE_ESCAPE);
  EXPECT_EQ(s.sprite->GetProcessMode(), node::PausedProcessMode) << "the controller still runs";
  EXPECT_EQ(s.Draws().size(), 1u);
}

// ---- Lifetime ----

TEST(GameSceneLifetime, SceneIsReleasedWhenItsLastHolderLetsGo) {
  // Callbacks that held their own node, or the controller and sprite holding
  // each other, would keep the scene alive after the entry let go of it.
  struct Case {
    const char* name;
    std::vector<Key> tapped;
  };
  const std::vector<Case> cases = {
      {"untouched", {}},
      {"after pausing and turning", {sdl::SCANCODE_ESCAPE, sdl::SCANCODE_SPACE}},
      {"after P removed the sprite", {sdl::SCANCODE_P}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by pointer so that the scene can be destroyed in the middle of the test, before the
    // checks.
    auto s = std::make_unique<Scene>();
    // At least one full frame runs first, so the callbacks have been used and not merely
    // registered.
    s->Frames();
    for (Key key : c.tapped) {
      s->Tap(key);
    }
    // Weak pointers observe without owning. They have to be taken now, since the scene that leads
    // to these objects is about to go.
    const std::weak_ptr<node::Node> root = s->root;
    const std::weak_ptr<node::Camera2D> camera = s->camera;
    const std::weak_ptr<node::Node> controller = s->controller;
    const std::weak_ptr<node::Sprite2D> sprite = s->sprite;
    const std::weak_ptr<sapling::rendering::Camera2D> standardCamera = s->camera->GetCamera();
    // What was handed to Run is watched along with the nodes: a surviving callback that had
    // captured the renderer or input would keep it alive.
    const std::weak_ptr<HookedRenderer> renderer = s->renderer;
    const std::weak_ptr<ScriptedInputHandler> input = s->input;
    const std::weak_ptr<FakeTexture> texture = s->texture;

    // Drops every owning pointer the test has. Whatever is still alive after this is held by a
    // reference cycle or by something outside the scene.
    s.reset();
    EXPECT_TRUE(root.expired());
    EXPECT_TRUE(camera.expired());
    EXPECT_TRUE(controller.expired());
    EXPECT_TRUE(sprite.expired());
    EXPECT_TRUE(standardCamera.expired());
    EXPECT_TRUE(renderer.expired());
    EXPECT_TRUE(input.expired());
    EXPECT_TRUE(texture.expired());
  }
}

}  // namespace
