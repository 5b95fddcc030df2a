// Shape2D in the tree, drawn into a renderer that records its shape calls:
// its place in the draw order, hiding, deep chains, and the contract's
// answers for a renderer without shapes.

#include "sapling/node/shape2d.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;

// Writes one line per shape call (its kind and where it is), and can fail
// the n-th.
class ShapeRecorder final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    return note("texture " + input.Position.String());
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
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

  std::vector<std::string> calls;
  std::size_t count = 0;
  std::size_t failAt = 0;  // 1-based; 0: never
  bool keep = true;

 private:
  core::Error note(std::string what) {
    ++count;
    if (keep) {
      calls.push_back(std::move(what));
    }
    return count == failAt ? core::Error("shape failed") : core::NoError();
  }
};

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << "error: " << err.Message();
  }
  return testing::AssertionSuccess();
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
// draws nothing of its subtree; an error stops the walk there.
TEST(Shape2DTest, DrawsAfterItsChildrenAndCallbacks) {
  auto root = node::NewNode();
  auto box = node::NewRectShape2D({5, 5});
  auto child = node::NewCircleShape2D(1);
  auto grandchild = node::NewSprite2D(std::make_shared<testing_support::FakeTexture>(4, 4));
  child->AddChild(grandchild);
  box->AddChild(child);
  box->OnDraw2D([](rendering::Renderer2D& r) { return r.DrawLine({{0, 0}, {1, 1}, 1, {}}); });
  auto after = node::NewCircleShape2D(9);
  root->AddChild(box);
  root->AddChild(after);
  ShapeRecorder renderer;
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  EXPECT_EQ(
      renderer.calls,
      (std::vector<std::string>{
          "texture X: 0, Y: 0", "circle X: 0, Y: 0 r 1.000000", "line X: 0, Y: 0 to X: 1, Y: 1",
          "rect X: 0, Y: 0, W: 5, H: 5 turned 0.000000", "circle X: 0, Y: 0 r 9.000000"}));

  renderer.calls.clear();
  box->SetVisible(false);
  ASSERT_TRUE(Ok(root->Draw(renderer)));
  EXPECT_EQ(renderer.calls, (std::vector<std::string>{"circle X: 0, Y: 0 r 9.000000"}));

  // Drawn on its own, as the top of a pass, it hides the same way.
  renderer.calls.clear();
  ASSERT_TRUE(Ok(box->Draw(renderer)));
  EXPECT_TRUE(renderer.calls.empty());
  box->SetVisible(true);

  renderer.calls.clear();
  renderer.count = 0;
  renderer.failAt = 2;  // the child circle
  const core::Error err = root->Draw(renderer);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "shape failed");
  EXPECT_EQ(renderer.calls.size(), 2U) << "nothing after the failing draw";
}

// Shapes nested as deep as memory allows draw without a call per level. A
// plain node between each two keeps every global position one step long.
TEST(Shape2DTest, DeepChainDrawsEveryShapeOnce) {
  constexpr std::size_t kDepth = 100000;
  auto root = node::NewNode();
  std::shared_ptr<node::Node> parent = root;
  for (std::size_t i = 0; i < kDepth; ++i) {
    auto shape = node::NewRectShape2D({1, 1});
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

// A renderer of a game's own that has none of the shape calls answers each.
TEST(Shape2DTest, RendererWithoutShapesAnswersEachCallWithAnError) {
  testing_support::RecordingRenderer renderer;
  const std::vector<core::Vector2> points{{0, 0}, {1, 0}, {0, 1}};
  const std::pair<core::Error, const char*> answers[] = {
      {renderer.DrawRect({{0, 0, 1, 1}}), "This renderer cannot draw rectangles"},
      {renderer.DrawLine({{0, 0}, {1, 1}}), "This renderer cannot draw lines"},
      {renderer.DrawCircle({{0, 0}, 1}), "This renderer cannot draw circles"},
      {renderer.DrawPolygon({points}), "This renderer cannot draw polygons"},
      {renderer.SetClearColor({1, 2, 3, 255}), "This renderer cannot set a clear colour"},
  };
  for (const auto& [err, text] : answers) {
    ASSERT_TRUE(err.IsError()) << text;
    EXPECT_EQ(err.Message(), text);
  }
  // Through a node, the pass hands the answer back.
  auto root = node::NewNode();
  root->AddChild(node::NewCircleShape2D(3));
  const core::Error err = root->Draw(renderer);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "This renderer cannot draw circles");
}

}  // namespace
