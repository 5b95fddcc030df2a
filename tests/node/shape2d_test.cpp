// Shape2D in the tree, drawn into a renderer that records its shape calls:
// where each kind lands, its place in the draw order (children, callbacks,
// ZIndex against sprites, screen layers), hiding and pausing, deep trees,
// and the contract's answers for a renderer without shapes.

#include "sapling/node/shape2d.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/inode.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
using testing_support::FakeTexture;

// Writes one line per draw (its kind and where it is, "*" in front while in
// screen space), and can fail the n-th.
class ShapeRecorder final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    return note("texture " + static_cast<FakeTexture*>(input.Texture)->Label());
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
  core::Error SetScreenSpace(bool on) override {
    screen = on;
    return core::NoError();
  }
  core::Error DrawRect(const rendering::DrawRectInput& input) override {
    return note("rect " + input.Rect.String() + " turned " + std::to_string(input.Rotation));
  }
  core::Error DrawLine(const rendering::DrawLineInput& input) override {
    return note("line " + input.From.String() + " to " + input.To.String());
  }
  core::Error DrawCircle(const rendering::DrawCircleInput& input) override {
    return note("circle " + input.Center.String() + " r " + std::to_string(input.Radius));
  }
  core::Error DrawPolygon(const rendering::DrawPolygonInput& input) override {
    return note("polygon of " + std::to_string(input.Points.size()) + " at " +
                input.Origin.String());
  }
  void Note(const std::string& what) { static_cast<void>(note(what)); }

  std::vector<std::string> calls;
  std::size_t count = 0;
  std::size_t failAt = 0;  // 1-based; 0: never
  bool keep = true;
  bool screen = false;

 private:
  core::Error note(const std::string& what) {
    ++count;
    if (keep) {
      calls.push_back((screen ? "*" : "") + what);
    }
    return count == failAt ? core::Error("shape failed") : core::NoError();
  }
};

using Calls = std::vector<std::string>;

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
}

std::shared_ptr<node::Sprite2D> Sprite(const std::string& label) {
  return node::NewSprite2D(std::make_shared<FakeTexture>(4, 4, label));
}

void NoteOnDraw(node::Node& target, const std::string& what) {
  target.OnDraw2D([what](rendering::Renderer2D& renderer) {
    static_cast<ShapeRecorder&>(renderer).Note(what);
    return core::NoError();
  });
}

TEST(Shape2DTest, EachKindReachesItsCallAtItsGlobalPlace) {
  auto root = node::NewNode();
  auto parent = node::NewNode2D();
  parent->Position = {100, 50};
  auto rect = node::NewRectShape2D({10, 20});
  rect->Position = {1, 2};
  rect->Rotation = 30;
  auto circle = node::NewCircleShape2D(5);
  auto line = node::NewLineShape2D({10, 0}, 2);
  line->Rotation = 90;  // turned about its start: straight down
  auto polygon = node::NewPolygonShape2D({{0, 0}, {4, 0}, {0, 4}});
  polygon->Position = {-1, -1};
  for (const auto& shape : {rect, circle, line, polygon}) {
    parent->AddChild(shape);
  }
  root->AddChild(parent);
  ShapeRecorder renderer;
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  ASSERT_EQ(renderer.calls.size(), 4U);
  EXPECT_EQ(renderer.calls[0], "rect X: 101, Y: 52, W: 10, H: 20 turned 30.000000");
  EXPECT_EQ(renderer.calls[1], "circle X: 100, Y: 50 r 5.000000");
  EXPECT_EQ(renderer.calls[2].substr(0, 26),
            "line X: 100, Y: 50 to X: 1");  // (100, 60) within rounding
  EXPECT_EQ(renderer.calls[3], "polygon of 3 at X: 99, Y: 49");
}

// Like a sprite: children, then draw callbacks, then the shape; hidden, it
// draws nothing of its subtree; an error stops the walk there. Both walks:
// in tree order, and sorted (a ZIndex somewhere, all equal here, so the
// order must come out the same).
TEST(Shape2DTest, DrawsAfterItsChildrenAndCallbacksInEitherWalk) {
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "tree order");
    auto root = node::NewNode();
    auto box = node::NewRectShape2D({5, 5});
    auto child = node::NewCircleShape2D(1);
    child->AddChild(Sprite("grandchild"));
    box->AddChild(child);
    NoteOnDraw(*box, "box's callback");
    auto after = node::NewCircleShape2D(9);
    root->AddChild(box);
    root->AddChild(after);
    if (sorted) {
      auto marker = node::NewNode2D();
      marker->ZIndex = 1;
      marker->ZIndex = 0;  // the tree now sorts for good, every key equal
      root->AddChild(marker);
    }
    ShapeRecorder renderer;
    ASSERT_TRUE(Ok(root->Draw(renderer)));
    EXPECT_EQ(
        renderer.calls,
        (Calls{"texture grandchild", "circle X: 0, Y: 0 r 1.000000", "box's callback",
               "rect X: 0, Y: 0, W: 5, H: 5 turned 0.000000", "circle X: 0, Y: 0 r 9.000000"}));

    renderer.calls.clear();
    box->SetVisible(false);
    ASSERT_TRUE(Ok(root->Draw(renderer)));
    EXPECT_EQ(renderer.calls, (Calls{"circle X: 0, Y: 0 r 9.000000"}));

    // Drawn on its own, as the top of a pass, it hides the same way.
    renderer.calls.clear();
    ASSERT_TRUE(Ok(box->Draw(renderer)));
    EXPECT_TRUE(renderer.calls.empty());
    box->SetVisible(true);
    // And shows its subtree when visible.
    ASSERT_TRUE(Ok(box->Draw(renderer)));
    EXPECT_EQ(renderer.calls.size(), 4U);

    renderer.calls.clear();
    renderer.count = 0;
    renderer.failAt = 2;  // the child circle
    const core::Error err = root->Draw(renderer);
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(err.Message(), "shape failed");
    EXPECT_EQ(renderer.calls.size(), 2U) << "nothing after the failing draw";
  }
}

// ZIndex orders shapes against sprites and each other, stably; a screen
// layer puts its shapes above the world, in screen space; a paused shape
// still draws, and its update callback waits.
TEST(Shape2DTest, ObeysZIndexScreenLayersAndProcessModesLikeASprite) {
  auto root = node::NewNode();
  auto back = node::NewRectShape2D({1, 1});
  back->ZIndex = -1;
  auto sprite = Sprite("sprite");
  auto over = node::NewCircleShape2D(2);
  over->ZIndex = 1;
  auto level = node::NewCircleShape2D(3);  // ZIndex 0, after the sprite in tree order
  auto hud = node::NewScreenLayer();
  auto bar = node::NewLineShape2D({5, 0}, 1);
  hud->AddChild(bar);
  root->AddChild(hud);  // first in the tree, last on screen
  root->AddChild(over);
  root->AddChild(sprite);
  root->AddChild(back);
  root->AddChild(level);

  int updates = 0;
  level->OnUpdate([&updates] {
    ++updates;
    return core::NoError();
  });
  level->SetProcessMode(node::PausedProcessMode);
  ASSERT_TRUE(Ok(root->Update()));
  EXPECT_EQ(updates, 0);

  ShapeRecorder renderer;
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  EXPECT_EQ(renderer.calls, (Calls{"rect X: 0, Y: 0, W: 1, H: 1 turned 0.000000", "texture sprite",
                                   "circle X: 0, Y: 0 r 3.000000", "circle X: 0, Y: 0 r 2.000000",
                                   "*line X: 0, Y: 0 to X: 5, Y: 0"}));
  EXPECT_FALSE(renderer.screen) << "the pass leaves screen space as it found it";

  level->SetProcessMode(node::DefaultProcessMode);
  ASSERT_TRUE(Ok(root->Update()));
  EXPECT_EQ(updates, 1);
}

// A shape freed by a draw callback that runs before it in a sorted pass is
// skipped, not drawn from freed memory; one freed by its own callback is
// released once the pass is done.
TEST(Shape2DTest, FreedDuringASortedPassIsSkipped) {
  auto root = node::NewNode();
  auto first = node::NewNode2D();
  first->ZIndex = -1;
  auto victim = node::NewCircleShape2D(4);
  auto self = node::NewRectShape2D({2, 2});
  std::weak_ptr<node::Shape2D> victimSeen = victim;
  std::weak_ptr<node::Shape2D> selfSeen = self;
  first->OnDraw2D([victim](rendering::Renderer2D& /*renderer*/) { return victim->Free(); });
  self->OnDraw2D([raw = self.get()](rendering::Renderer2D& /*renderer*/) { return raw->Free(); });
  root->AddChild(first);
  root->AddChild(victim);
  root->AddChild(self);
  victim.reset();
  self.reset();
  ShapeRecorder renderer;
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  EXPECT_EQ(renderer.calls, (Calls{"rect X: 0, Y: 0, W: 2, H: 2 turned 0.000000"}));
  EXPECT_TRUE(selfSeen.expired());
  ASSERT_TRUE(Ok(first->Free()));  // its callback holds the victim
  first.reset();
  EXPECT_TRUE(victimSeen.expired());
}

// A game's own kind built on Shape2D keeps its own Draw: the passes go by
// exact kind.
TEST(Shape2DTest, ASubclassKeepsItsOwnDraw) {
  class Marked final : public node::Shape2D {
   public:
    core::Error Draw(rendering::Renderer2D& renderer) override {
      static_cast<ShapeRecorder&>(renderer).Note("own draw");
      return Shape2D::Draw(renderer);
    }
  };
  auto root = node::NewNode();
  auto marked = std::make_shared<Marked>();
  marked->Radius = 1;
  marked->Kind = node::ShapeKind::Circle;
  root->AddChild(marked);
  ShapeRecorder renderer;
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  EXPECT_EQ(renderer.calls, (Calls{"own draw", "circle X: 0, Y: 0 r 1.000000"}));
}

// Shapes nested 100,000 deep draw through the walk's work list, not the call
// stack, in either walk. A plain node between each two keeps every global
// position one step long (a chain of positions is summed per draw).
TEST(Shape2DTest, DeepTreeOfShapesDrawsEveryShapeOnce) {
  constexpr std::size_t kDepth = 100000;
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "tree order");
    auto root = node::NewNode();
    std::shared_ptr<node::Node> parent = root;
    for (std::size_t i = 0; i < kDepth; ++i) {
      auto shape = node::NewRectShape2D({1, 1});
      if (sorted) {
        shape->ZIndex = static_cast<int>(i % 7) - 3;
      }
      auto between = node::NewNode();
      parent->AddChild(shape);
      shape->AddChild(between);
      parent = between;
    }
    ShapeRecorder renderer;
    renderer.keep = false;
    ASSERT_TRUE(Ok(root->Draw(renderer)));
    EXPECT_EQ(renderer.count, kDepth);
    // And from a shape at the top of its own pass.
    renderer.count = 0;
    ASSERT_TRUE(Ok(static_cast<node::Shape2D&>(*root->GetChild(0)).Draw(renderer)));
    EXPECT_EQ(renderer.count, kDepth);
  }
}

// A renderer of a game's own that has none of the shape calls answers each.
TEST(Shape2DTest, RendererWithoutShapesAnswersEachCallWithAnError) {
  testing_support::RecordingRenderer renderer;
  const std::vector<core::Vector2> points{{0, 0}, {1, 0}, {0, 1}};
  const std::pair<core::Error, const char*> answers[] = {
      {renderer.DrawRect({{0, 0, 1, 1}}), "This renderer cannot draw rectangles"},
      {renderer.DrawLine({{0, 0}, {1, 1}}), "This renderer cannot draw lines"},
      {renderer.DrawCircle({{0, 0}, 1}), "This renderer cannot draw circles"},
      {renderer.DrawPolygon({points}), "This renderer cannot draw polygons"},
  };
  for (const auto& [err, text] : answers) {
    ASSERT_TRUE(err.IsError()) << text;
    EXPECT_EQ(err.Message(), text);
  }
  // Through a node, the pass hands the answer back, in either walk.
  auto root = node::NewNode();
  root->AddChild(node::NewCircleShape2D(3));
  core::Error err = root->Draw(renderer);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "This renderer cannot draw circles");
  auto raised = node::NewPolygonShape2D(points);
  raised->ZIndex = 2;
  root->AddChild(raised);
  err = root->Draw(renderer);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "This renderer cannot draw circles");
}

}  // namespace
