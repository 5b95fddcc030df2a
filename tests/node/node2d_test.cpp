// Positioned nodes: where they start, and global positions through any chain
// of ancestors.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/rect2d.hpp"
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
using sapling::core::Rect2D;
using sapling::core::Vector2;
using sapling::node::NewCamera2D;
using sapling::node::NewNode;
using sapling::node::NewNode2D;
using sapling::node::NewSprite2D;
using sapling::node::Node;
using sapling::node::Node2D;
using sapling::node::Sprite2D;
using sapling::rendering::Renderer2D;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::BuildChain;
using testing_support::DeepTreeDepth;
using testing_support::FakeTexture;
using testing_support::MakeNamed;
using testing_support::MakeNode2D;
using testing_support::RecordingRenderer;

// ---------------------------------------------------------------------------
// Construction

TEST(Node2D, StartsAtTheOriginUnturned) {
  // The const here covers the shared pointer and not the node it points to, so Position can still
  // be assigned at the end of the test.
  const auto n = NewNode2D();
  EXPECT_EQ(n->Position, (Vector2{0, 0}));
  EXPECT_EQ(n->GetPosition(), (Vector2{0, 0}));
  EXPECT_EQ(n->Rotation, 0);
  // The node part is a fresh node.
  EXPECT_EQ(n->Name, "");
  EXPECT_EQ(n->GetParent(), nullptr);
  EXPECT_EQ(n->GetChildCount(), 0u);
  EXPECT_EQ(n->GetProcessMode(), sapling::node::DefaultProcessMode);

  // Position is a public field, and GetPosition must reflect a direct write to it. A getter that
  // returned a copy kept from construction would still give {0, 0} here.
  n->Position = {7, -8};
  EXPECT_EQ(n->GetPosition(), (Vector2{7, -8}));
}

// ---------------------------------------------------------------------------
// Global position

struct GlobalCase {
  // The name generator at the end of the table returns this as the test's name, so googletest
  // needs it unique within the table and made of letters, digits or underscores.
  const char* label;
  // Builds a tree, keeping every node in `keep`, and returns the node asked.
  std::function<std::shared_ptr<Node2D>(std::vector<std::shared_ptr<Node>>& keep)> build;
  Vector2 expected;
};

// The fixture holds no state of its own; each GlobalCase in the table below becomes a separate
// test.
class GlobalPositionTest : public testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalPositionTest, AddsUpThePositionedAncestors) {
  // A child does not keep its parent alive, so the returned leaf alone would not hold its
  // ancestors. If this vector did not own the top of the tree, the tree would die when build
  // returns, and UnderNode2D would give {1, 2} instead of {11, 22}.
  std::vector<std::shared_ptr<Node>> keep;
  const auto leaf = GetParam().build(keep);
  EXPECT_EQ(leaf->GetGlobalPosition(), GetParam().expected);
}

// root(plain) -> ... -> returned node
INSTANTIATE_TEST_SUITE_P(
    Table, GlobalPositionTest,
    testing::Values(GlobalCase{"Detached", [](auto&) { return MakeNode2D(5, -6); }, {5, -6}},
                    GlobalCase{"UnderPlainRoot",
                               [](auto& keep) {
                                 // A parent without a position adds nothing, so the node's own {3,
                                 // 4} is the whole answer.
                                 auto root = NewNode();
                                 auto n = MakeNode2D(3, 4);
                                 root->AddChild(n);
                                 // Keeping the top node is enough, since each parent owns the
                                 // children added to it.
                                 keep.push_back(root);
                                 return n;
                               },
                               {3, 4}},
                    GlobalCase{"UnderNode2D",
                               [](auto& keep) {
                                 // The sum ends at the plain root: 10 + 1 and 20 + 2 give {11,
                                 // 22}.
                                 auto root = NewNode();
                                 auto parent = MakeNode2D(10, 20);
                                 auto n = MakeNode2D(1, 2);
                                 root->AddChild(parent);
                                 parent->AddChild(n);
                                 keep.push_back(root);
                                 return n;
                               },
                               {11, 22}},
                    GlobalCase{"ThreeLevels",
                               [](auto& keep) {
                                 // The topmost node is itself positioned here, so the sum has to
                                 // end at a missing parent instead of a plain one. X is 1 + 2 + 3
                                 // = 6 and Y is 1 - 2 + 30 = 29.
                                 auto a = MakeNode2D(1, 1);
                                 auto b = MakeNode2D(2, -2);
                                 auto c = MakeNode2D(3, 30);
                                 a->AddChild(b);
                                 b->AddChild(c);
                                 keep.push_back(a);
                                 return c;
                               },
                               {6, 29}},
                    GlobalCase{"PlainNodeBreaksTheChain",
                               [](auto& keep) {
                                 auto root = NewNode();
                                 auto positioned = MakeNode2D(10, 20);
                                 // A plain node ends the chain and is not skipped over. If the
                                 // search went on past it to the next positioned ancestor, the
                                 // result would be {11, 22} instead of {1, 2}.
                                 auto plain = NewNode();
                                 auto n = MakeNode2D(1, 2);
                                 root->AddChild(positioned);
                                 positioned->AddChild(plain);
                                 plain->AddChild(n);
                                 keep.push_back(root);
                                 return n;
                               },
                               {1, 2}},
                    GlobalCase{"RotationDoesNotEnter",
                               [](auto& keep) {
                                 // Both nodes are given a rotation, yet the expected value is
                                 // still the plain sum. If the child's offset turned with its
                                 // parent, it would land somewhere other than {11, 22}.
                                 auto parent = MakeNode2D(10, 20, 90);
                                 auto n = MakeNode2D(1, 2, 45);
                                 parent->AddChild(n);
                                 keep.push_back(parent);
                                 return n;
                               },
                               {11, 22}},
                    GlobalCase{"UnderSprite",
                               [](auto& keep) {
                                 // A sprite counts as a positioned ancestor even with no texture:
                                 // -10 + 1 = -9 and 0.5 + 2 = 2.5.
                                 auto sprite = NewSprite2D(nullptr);
                                 sprite->Position = {-10, 0.5};
                                 auto n = MakeNode2D(1, 2);
                                 sprite->AddChild(n);
                                 keep.push_back(sprite);
                                 return n;
                               },
                               {-9, 2.5}},
                    GlobalCase{"SpriteUnderNode2D",
                               [](auto& keep) {
                                 auto parent = MakeNode2D(10, 20);
                                 // Here the derived kind is the node being asked and not the
                                 // ancestor: 10 - 1 = 9 and 20 - 2 = 18.
                                 auto sprite = NewSprite2D(nullptr);
                                 sprite->Position = {-1, -2};
                                 parent->AddChild(sprite);
                                 keep.push_back(parent);
                                 return std::shared_ptr<Node2D>(sprite);
                               },
                               {9, 18}},
                    GlobalCase{"UnderCameraNode",
                               [](auto& keep) {
                                 auto cam =
                                     NewCamera2D(nullptr, sapling::rendering::NewStandardCamera());
                                 // A camera node's position is added like that of any other
                                 // positioned parent: 100 + 1 and 50 + 2.
                                 cam->Position = {100, 50};
                                 auto n = MakeNode2D(1, 2);
                                 cam->AddChild(n);
                                 keep.push_back(cam);
                                 return n;
                               },
                               {101, 52}},
                    GlobalCase{"SumsParentGlobalThenOwn",
                               [](auto& keep) {
                                 // (0.1 + 0.2) + 0.3 and 0.1 + (0.2 + 0.3) differ in the last bit.
                                 auto grand = MakeNode2D(0.1, 0);
                                 auto parent = MakeNode2D(0.2, 0);
                                 // From the top, 0.1 + 0.2 is 0.30000000000000004, and adding 0.3
                                 // gives 0.6000000000000001. Starting from the leaf's side would
                                 // give 0.6.
                                 auto n = MakeNode2D(0.3, 0);
                                 grand->AddChild(parent);
                                 parent->AddChild(n);
                                 keep.push_back(grand);
                                 return n;
                               },
                               {(0.1 + 0.2) + 0.3, 0}}),
    [](const testing::TestParamInfo<GlobalCase>& testCase) { return testCase.param.label; });

// Each level is moved in turn, with the child asked again after every move. A global position
// remembered from an earlier call would fail unless a write to any ancestor's public Position
// field refreshed it.
TEST(GlobalPosition, FollowsAMovingAncestorAtOnce) {
  const auto root = NewNode();
  const auto grand = MakeNode2D(0, 0);
  const auto parent = MakeNode2D(10, 20);
  const auto child = MakeNode2D(1, 2);
  root->AddChild(grand);
  grand->AddChild(parent);
  parent->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{11, 22}));

  parent->Position = {-5, 0.5};
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{-4, 2.5}));
  // A change two levels up must show as well: 100 - 5 + 1 = 96 and 100 + 0.5 + 2 = 102.5.
  grand->Position = {100, 100};
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{96, 102.5}));
  child->Position = {0, 0};
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{95, 100.5}));
}

TEST(GlobalPosition, FollowsTheCurrentParent) {
  const auto first = MakeNode2D(10, 20);
  const auto second = MakeNode2D(-100, -200);
  const auto plain = NewNode();
  const auto child = MakeNode2D(1, 2);

  first->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{11, 22}));
  // Free takes the child out of its parent, while the local shared pointer keeps the node alive
  // for reuse. The assertion is fatal because the later steps need a detached child.
  ASSERT_FALSE(child->Free().IsError());
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{1, 2}));

  second->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{-99, -198}));
  ASSERT_FALSE(child->Free().IsError());

  // Having a parent is not enough to change the result; under a plain one the child answers as if
  // it were detached.
  plain->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{1, 2}));
}

TEST(GlobalPosition, DestroyedParentLeavesOwnPosition) {
  const auto child = MakeNode2D(1, 2);
  {
    // This local is the parent's only owner, so the closing brace destroys it while the child
    // lives on through its own pointer.
    const auto parent = MakeNode2D(10, 20);
    parent->AddChild(child);
    EXPECT_EQ(child->GetGlobalPosition(), (Vector2{11, 22}));
  }
  // The link to the parent must read as null once the parent is gone, otherwise the next call
  // would follow it into a destroyed node.
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{1, 2}));
}

// ---------------------------------------------------------------------------
// Deep trees

TEST(GlobalPosition, DeepChainAddsFromTheTopDown) {
  // 1e16 at the top, then ones: summed from the top each 1 is lost to
  // rounding; summed from the bottom they would add up first. The answer
  // must be the top-down one, as for a short chain.
  const std::size_t depth = DeepTreeDepth();
  const auto root = NewNode();
  // These raw pointers own nothing. The nodes belong to the chain under root, so they stay valid
  // only as long as root does.
  std::vector<Node2D*> levels;
  levels.reserve(depth);
  const auto deepest = BuildChain(*root, depth, [&](std::size_t level) {
    // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16. The Y values are small
    // halves that add exactly in either order, so Y shows whether every level was counted while X
    // shows the order.
    auto node = MakeNode2D(level == 1 ? 1e16 : 1.0, level == 1 ? -3.0 : 0.5);
    levels.push_back(node.get());
    return node;
  });
  double x = 0;
  double y = 0;
  // Builds the expected sum in the order the levels were made, top first, with a loop so that the
  // depth costs no stack.
  for (std::size_t i = 0; i < levels.size(); ++i) {
    x = i == 0 ? levels[i]->Position.X : x + levels[i]->Position.X;
    y = i == 0 ? levels[i]->Position.Y : y + levels[i]->Position.Y;
  }
  // The cast is not checked at run time; it holds because every level was made by MakeNode2D.
  const Vector2 global = static_cast<Node2D&>(*deepest).GetGlobalPosition();
  EXPECT_EQ(global, (Vector2{x, y}));
  EXPECT_EQ(global.X, 1e16);
  // With a depth of 5 this would be -3 + 0.5 * 4 = -1.
  EXPECT_EQ(global.Y, -3.0 + 0.5 * static_cast<double>(depth - 1));
  // Moving the top moves the bottom at once.
  levels[0]->Position = {0, 0};
  // Without the large value on top, the ones are no longer lost: a depth of 5 would give {4, 2}.
  EXPECT_EQ(static_cast<Node2D&>(*deepest).GetGlobalPosition(),
            (Vector2{static_cast<double>(depth - 1), 0.5 * static_cast<double>(depth - 1)}));
}

}  // namespace
