// The camera node, which drives its camera from the update pass.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "sapling/core/error.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "support/core_printers.hpp"
#include "support/recording_renderer.hpp"
#include "support/tree_helpers.hpp"

namespace {

using sapling::core::Error;
using sapling::core::NoError;
using sapling::core::Vector2;
using sapling::node::NewCamera2D;
using sapling::node::NewNode;
using sapling::node::NewNode2D;
using sapling::node::ProcessMode;
using sapling::rendering::Camera2D;
using sapling::rendering::NewStandardCamera;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::BuildChain;
using testing_support::DeepTreeDepth;
using testing_support::FakeTexture;
using testing_support::RecordingRenderer;

// ---------------------------------------------------------------------------
// Camera node

class CameraNodeTest : public testing::Test {
 protected:
  // Compares doubles exactly, so callers pick values whose sums carry no rounding, such as halves
  // and quarters. It looks only at the fixture's camera; a test that builds its own must check
  // that one directly.
  void ExpectCamera(Vector2 offset, double zoom) {
    EXPECT_EQ(camera->GetOffset(), offset);
    EXPECT_EQ(camera->GetZoom(), zoom);
  }

  // Declaration order matters from here on: members are initialised top to bottom, and `node` is
  // built from `renderer` and `camera`, so both must come before it.
  std::shared_ptr<RecordingRenderer> renderer = std::make_shared<RecordingRenderer>();
  std::shared_ptr<Camera2D> camera = NewStandardCamera();
  // Starts out unconnected to `node`. Each test attaches the node itself, which lets some of them
  // look at it, or at its subtree, before it has a parent.
  std::shared_ptr<sapling::node::Node> root = NewNode();
  std::shared_ptr<sapling::node::Camera2D> node = NewCamera2D(renderer, camera);
};

TEST_F(CameraNodeTest, StartsAsAFreshNode2DWithZoomOne) {
  EXPECT_EQ(node->Zoom, 1);
  EXPECT_EQ(node->Position, (Vector2{0, 0}));
  EXPECT_EQ(node->Rotation, 0);
  EXPECT_EQ(node->Name, "");
  EXPECT_EQ(node->GetParent(), nullptr);
  EXPECT_EQ(node->GetProcessMode(), sapling::node::DefaultProcessMode);
  EXPECT_EQ(node->GetCamera(), camera);
  // Making the node neither enables nor moves the camera.
  EXPECT_THAT(renderer->events, IsEmpty());
  EXPECT_EQ(renderer->camera, nullptr);
  ExpectCamera({0, 0}, 1);
}

TEST_F(CameraNodeTest, EveryUpdatePassCopiesPositionAndZoom) {
  root->AddChild(node);
  node->Position = {100, 50};
  node->Zoom = 2;
  // The pass is started at the root, so the camera node is reached as a child during the walk and
  // not by a direct call.
  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({100, 50}, 2);

  // Whatever else moved the camera is overwritten by the next pass.
  camera->SetOffset({1, 1});
  camera->SetZoom(9);
  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({100, 50}, 2);

  node->Position = {-3, 4.5};
  node->Zoom = 0.5;
  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({-3, 4.5}, 0.5);
  // Following the node never re-enables the camera.
  EXPECT_THAT(renderer->events, IsEmpty());
}

// The camera gets the position summed along the chain of positioned parents, not the node's own.
// Here {10, 20} + {100, 50} gives {110, 70}, while the zoom stays the node's own 1.
TEST_F(CameraNodeTest, FollowsItsGlobalPosition) {
  const auto positioned = NewNode2D();
  positioned->Position = {10, 20};
  root->AddChild(positioned);
  positioned->AddChild(node);
  node->Position = {100, 50};
  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({110, 70}, 1);

  // A plain node in between ends the chain.
  ASSERT_FALSE(node->Free().IsError());
  // The node keeps its {100, 50} after Free because the fixture still owns it. Under `plain`, the
  // {10, 20} of `positioned` no longer counts although it is still further up the tree, so the
  // camera lands on {100, 50}.
  const auto plain = NewNode();
  positioned->AddChild(plain);
  plain->AddChild(node);
  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({100, 50}, 1);
}

// The child's callback sets the zoom and the node's own callback the position, both within a
// single pass. A copy made before either callback would leave {0, 0} or zoom 1 in the camera, and
// no second pass hides that.
TEST_F(CameraNodeTest, CopiesAfterItsSubtreeAndCallbacksHaveRun) {
  root->AddChild(node);
  const auto child = NewNode();
  node->AddChild(child);
  child->OnUpdate([&] {
    node->Zoom = 3;
    return NoError();
  });
  node->OnUpdate([&] {
    node->Position = node->Position.Add({1, 0});
    return NoError();
  });

  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({1, 0}, 3);
}

// Pausing stops the callbacks but not the copy to the camera. The three cases pause the node by
// its own mode, by a mode inherited from its parent, and by a mode value made with a cast.
TEST_F(CameraNodeTest, KeepsFollowingWhilePaused) {
  struct Modes {
    ProcessMode parent;
    ProcessMode self;
  };
  const auto seven = static_cast<ProcessMode>(7);
  for (const Modes modes :
       {Modes{sapling::node::DefaultProcessMode, sapling::node::PausedProcessMode},
        Modes{sapling::node::PausedProcessMode, sapling::node::DefaultProcessMode},
        Modes{sapling::node::DefaultProcessMode, seven}}) {
    // Parent, camera and node are made anew for each case, so a camera position left from the
    // previous case cannot satisfy the checks.
    const auto parent = NewNode();
    const auto cam = NewStandardCamera();
    const auto paused = NewCamera2D(renderer, cam);
    parent->AddChild(paused);
    parent->SetProcessMode(modes.parent);
    paused->SetProcessMode(modes.self);
    int callbacks = 0;
    paused->OnUpdate([&] {
      ++callbacks;
      return NoError();
    });
    paused->Position = {100, 50};
    paused->Zoom = 2;

    ASSERT_FALSE(parent->Update().IsError());
    EXPECT_EQ(callbacks, 0);
    EXPECT_EQ(cam->GetOffset(), (Vector2{100, 50}));
    EXPECT_EQ(cam->GetZoom(), 2);

    // A second move shows that a paused node goes on following, and did not merely copy once.
    paused->Position = {7, 8};
    ASSERT_FALSE(parent->Update().IsError());
    EXPECT_EQ(cam->GetOffset(), (Vector2{7, 8}));
  }
}

// An error anywhere in the node's subtree or in its own callback ends the pass before the copy, so
// the camera keeps the values of the last pass that succeeded.
TEST_F(CameraNodeTest, FailedPassLeavesTheCameraAsItWas) {
  root->AddChild(node);
  const auto child = NewNode();
  node->AddChild(child);
  node->Position = {100, 50};
  node->Zoom = 2;
  ASSERT_FALSE(root->Update().IsError());

  node->Position = {5, 5};
  node->Zoom = 3;
  // Captured by reference, so the same callback can be made to succeed later without registering
  // another.
  bool childFails = true;
  child->OnUpdate([&] { return childFails ? Error("child stopped") : NoError(); });
  EXPECT_EQ(root->Update().Message(), "child stopped");
  ExpectCamera({100, 50}, 2);

  // The child has to succeed now, or its error would end the pass before the node's own callback
  // is reached.
  childFails = false;
  node->OnUpdate([] { return Error("camera stopped"); });
  EXPECT_EQ(root->Update().Message(), "camera stopped");
  ExpectCamera({100, 50}, 2);
}

// A null camera is allowed: the pass skips the copy and reports no error, and the subtree is still
// updated and drawn.
TEST_F(CameraNodeTest, WithoutACameraUpdatesAndDrawsItsSubtree) {
  const auto bare = NewCamera2D(renderer, nullptr);
  const auto child = NewNode();
  bare->AddChild(child);
  root->AddChild(bare);
  int updates = 0;
  child->OnUpdate([&] {
    ++updates;
    return NoError();
  });
  bare->OnUpdate([&] {
    ++updates;
    return NoError();
  });

  const Error err = root->Update();
  EXPECT_FALSE(err.IsError()) << err.Message();
  // One call from the child and one from the node itself.
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(bare->GetCamera(), nullptr);
  EXPECT_FALSE(root->Draw(*renderer).IsError());
}

TEST_F(CameraNodeTest, DrawsLikeAPlainNode) {
  const auto texture = std::make_shared<FakeTexture>(8, 8);
  const auto sprite = sapling::node::NewSprite2D(texture);
  sprite->Position = {1, 2};
  node->Position = {100, 50};
  node->AddChild(sprite);
  root->AddChild(node);
  int callbacks = 0;
  node->OnDraw2D([&](sapling::rendering::Renderer2D&) {
    ++callbacks;
    return NoError();
  });

  // No update pass comes before this, so the sprite's {101, 52} is worked out from the nodes while
  // drawing: {100, 50} + {1, 2}. The camera still has its starting values.
  ASSERT_FALSE(root->Draw(*renderer).IsError());
  ASSERT_EQ(renderer->draws.size(), 1u);
  EXPECT_EQ(renderer->draws[0].texture, texture.get());
  EXPECT_EQ(renderer->draws[0].position, (Vector2{101, 52}));
  EXPECT_EQ(callbacks, 1);
  // Drawing does not move the camera; only the update pass does.
  ExpectCamera({0, 0}, 1);
}

// ---------------------------------------------------------------------------
// Enable

TEST_F(CameraNodeTest, EnableMakesItsCameraTheRenderersCamera) {
  const Error err = node->Enable();
  ASSERT_FALSE(err.IsError()) << err.Message();
  EXPECT_EQ(renderer->camera, camera);
  // Matches the whole event list, so a second SetCamera call or any other recorded call would fail
  // here.
  EXPECT_THAT(renderer->events, ElementsAre("SetCamera"));
}

TEST_F(CameraNodeTest, EnableFromAReadyCallbackOnAttachment) {
  // The lambda holds a raw pointer because the node stores it; a captured shared_ptr would make
  // the node own itself and never be released. Attaching to the root is enough to run the
  // callback, with no update pass needed.
  node->OnReady([n = node.get()] { return n->Enable(); });
  root->AddChild(node);
  EXPECT_EQ(renderer->camera, camera);
}

TEST_F(CameraNodeTest, EnableWithoutACameraRefusesAndLeavesTheRenderer) {
  const auto previous = NewStandardCamera();
  ASSERT_FALSE(renderer->SetCamera(previous).IsError());
  // Drops the event of the setup call, so that the empty list checked below speaks for Enable
  // alone.
  renderer->events.clear();

  const auto bare = NewCamera2D(renderer, nullptr);
  EXPECT_EQ(bare->Enable().Message(), "camera is nil");
  EXPECT_EQ(renderer->camera, previous);
  EXPECT_THAT(renderer->events, IsEmpty());

  // Without a renderer either, the missing camera is what is reported.
  EXPECT_EQ(NewCamera2D(nullptr, nullptr)->Enable().Message(), "camera is nil");
}

TEST_F(CameraNodeTest, EnableWithoutARendererIsAnError) {
  const auto orphan = NewCamera2D(nullptr, camera);
  const Error err = orphan->Enable();
  EXPECT_TRUE(err.IsError());
  // The wording is left open on purpose of the check: only some non-empty message is required,
  // unlike the fixed text for a missing camera.
  EXPECT_FALSE(err.Message().empty());
  // The node still follows its position without a renderer.
  orphan->Position = {3, 4};
  ASSERT_FALSE(orphan->Update().IsError());
  ExpectCamera({3, 4}, 1);
}

// A renderer that refuses every camera.
class RefusingRenderer final : public sapling::rendering::Renderer2D {
 public:
  void Destroy() override {}
  Error Draw() override { return NoError(); }
  Error DrawTexture2D(const sapling::rendering::DrawTexture2DInput&) override { return NoError(); }
  // The one override that matters here; the others succeed or do nothing. Its text is distinctive,
  // so a test can tell this error from one raised by the node itself.
  Error SetCamera(std::shared_ptr<Camera2D>) override { return Error("no cameras here"); }
  Error Update() override { return NoError(); }
};

TEST_F(CameraNodeTest, EnablePassesUpTheRenderersError) {
  const auto refusing = NewCamera2D(std::make_shared<RefusingRenderer>(), camera);
  EXPECT_EQ(refusing->Enable().Message(), "no cameras here");
}

TEST_F(CameraNodeTest, AtTheTopOfADeepTreeCopiesAfterItsWholeSubtree) {
  // The deepest node moves the camera node; the copy that follows the walk
  // must see the move.
  const std::size_t depth = DeepTreeDepth();
  root->AddChild(node);
  // BuildChain hands back the last node it made, the one furthest from the camera node, so its
  // callback sits at the far end of the walk.
  const auto deepest = BuildChain(*node, depth, [](std::size_t) { return NewNode(); });
  deepest->OnUpdate([this] {
    node->Position = {7, 8};
    node->Zoom = 4;
    return NoError();
  });
  ASSERT_FALSE(root->Update().IsError());
  ExpectCamera({7, 8}, 4);
  // A failure deep down leaves the camera as it was.
  deepest->OnUpdate([] { return Error("deep failure"); });
  // This move must not reach the camera: a copy made despite the failure would show {1, 1} instead
  // of {7, 8}.
  node->Position = {1, 1};
  EXPECT_EQ(root->Update().Message(), "deep failure");
  ExpectCamera({7, 8}, 4);
}

// Each of the `depth` parents adds {1, 2}, and the node adds {0.5, 0.25}. With a depth of 1000 the
// camera would be at {1000.5, 2000.25}. Zoom is not accumulated along the chain.
TEST_F(CameraNodeTest, AtTheBottomOfADeepPositionedChainFollowsItsGlobalPosition) {
  const std::size_t depth = DeepTreeDepth();
  BuildChain(*root, depth, [](std::size_t) {
    auto n = NewNode2D();
    n->Position = {1, 2};
    return n;
  })->AddChild(node);
  node->Position = {0.5, 0.25};
  node->Zoom = 3;
  ASSERT_FALSE(root->Update().IsError());
  const auto d = static_cast<double>(depth);
  ExpectCamera({d + 0.5, 2 * d + 0.25}, 3);
}

// A sprite that removeChild alone took out of a camera node still links to
// it; letting it adopt the camera node would make a loop of links that the
// camera's copy, the sprite's draw and GetGlobalPosition go round for ever.
TEST(CameraNodeStray, SpriteLeftLinkedToACameraNodeCannotAdoptIt) {
  const auto renderer = std::make_shared<RecordingRenderer>();
  const auto camera = NewStandardCamera();
  const auto root = NewNode();
  const auto cameraNode = NewCamera2D(renderer, camera);
  cameraNode->Name = "camera";
  cameraNode->Position = {100, 50};
  const auto texture = std::make_shared<FakeTexture>(8, 8);
  const auto sprite = sapling::node::NewSprite2D(texture);
  sprite->Name = "sprite";
  sprite->Position = {1, 2};
  root->AddChild(cameraNode);
  cameraNode->AddChild(sprite);
  // Takes the sprite out of the camera node's children but leaves the sprite's own parent link in
  // place, which is the half-detached state this test needs.
  ASSERT_FALSE(cameraNode->removeChild(sprite.get()).IsError());

  // AddChild reports a refusal on stderr, so the capture is wrapped tightly around that one call.
  testing::internal::CaptureStderr();
  sprite->AddChild(cameraNode);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::HasSubstr("Node(sprite) AddChild: 'camera' is this node or one of "
                                      "its ancestors, not attached"));
  // These two are ASSERTs because the calls below would never return if the loop had been made;
  // stopping here turns a hang into a plain failure.
  ASSERT_EQ(cameraNode->GetParent(), root.get());
  ASSERT_EQ(sprite->GetChildCount(), 0u);

  // The leftover link still counts for positions: {100, 50} + {1, 2}.
  EXPECT_EQ(sprite->GetGlobalPosition(), (Vector2{101, 52}));
  EXPECT_FALSE(root->Update().IsError());
  EXPECT_EQ(camera->GetOffset(), (Vector2{100, 50}));
  // The sprite is drawn directly because it is no longer among the camera node's children, so
  // drawing from the root would not reach it.
  EXPECT_FALSE(sprite->Draw(*renderer).IsError());
  ASSERT_EQ(renderer->draws.size(), 1u);
  EXPECT_EQ(renderer->draws[0].position, (Vector2{101, 52}));
}

}  // namespace
