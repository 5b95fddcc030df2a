// Positioned nodes and sprites: global positions, how a sprite draws its
// subtree and its texture, and freeing or linking to the derived kinds.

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
#include "support/recording_renderer.hpp"
#include "support/tree_helpers.hpp"

namespace sapling::core {
// Lets failing expectations print the value in its own text form.
void PrintTo(const Vector2& v, std::ostream* os) { *os << v.String(); }
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to live in the
// namespace of the value's type; moved into the anonymous namespace below, it would be passed over
// when a rectangle comparison fails.
void PrintTo(const Rect2D& r, std::ostream* os) { *os << r.String(); }
}  // namespace sapling::core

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
using testing_support::RecordingRenderer;

// Returns the owning pointer, and callers must keep one for the topmost node of a tree: a parent
// holds its children, but a child's link up to its parent does not keep that parent alive.
std::shared_ptr<Node2D> MakeNode2D(double x, double y, double rotation = 0) {
  auto n = NewNode2D();
  n->Position = {x, y};
  n->Rotation = rotation;
  return n;
}

// ---------------------------------------------------------------------------
// Construction

TEST(Node2D, StartsAtTheOriginUnturned) {
  const auto n = NewNode2D();
  EXPECT_EQ(n->Position, (Vector2{0, 0}));
  EXPECT_EQ(n->GetPosition(), (Vector2{0, 0}));
  EXPECT_EQ(n->Rotation, 0);
  // The node part is a fresh node.
  EXPECT_EQ(n->Name, "");
  EXPECT_EQ(n->GetParent(), nullptr);
  EXPECT_EQ(n->GetChildCount(), 0u);
  EXPECT_EQ(n->GetProcessMode(), sapling::node::DefaultProcessMode);

  // Writing the public field must show through the getter straight away, so GetPosition may not
  // answer from a copy taken at construction.
  n->Position = {7, -8};
  EXPECT_EQ(n->GetPosition(), (Vector2{7, -8}));
}

TEST(Sprite2D, StartsVisibleAtTheOriginWithItsTexture) {
  const auto texture = std::make_shared<FakeTexture>(64, 32);
  const auto sprite = NewSprite2D(texture);
  EXPECT_EQ(sprite->GetTexture(), texture);
  EXPECT_TRUE(sprite->IsVisible());
  EXPECT_EQ(sprite->Position, (Vector2{0, 0}));
  EXPECT_EQ(sprite->Rotation, 0);
  EXPECT_EQ(sprite->Name, "");
  EXPECT_EQ(sprite->GetParent(), nullptr);
  // Making a sprite asks nothing of its texture.
  EXPECT_EQ(texture->rectCalls, 0);
  EXPECT_EQ(texture->centerCalls, 0);

  // A null texture is a valid argument and comes back as null; many tests below rely on this to
  // get a sprite that takes part in the tree without drawing anything itself.
  EXPECT_EQ(NewSprite2D(nullptr)->GetTexture(), nullptr);
}

// ---------------------------------------------------------------------------
// Global position

struct GlobalCase {
  // Becomes the suffix of the generated test name, so it has to be unique within the table and
  // hold only letters, digits and underscores.
  const char* label;
  // Builds a tree, keeping every node in `keep`, and returns the node asked.
  std::function<std::shared_ptr<Node2D>(std::vector<std::shared_ptr<Node>>& keep)> build;
  // Compared with EXPECT_EQ and not with a tolerance, so the order in which the implementation
  // adds the positions matters as well as the rounded result.
  Vector2 expected;
};

class GlobalPositionTest : public testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalPositionTest, AddsUpThePositionedAncestors) {
  // Has to outlive the query. The builder's local pointers die when it returns, and without this
  // vector the ancestors would go with them, leaving the leaf to report just its own position.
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
                                 // A plain node has no position, so it adds nothing and the result
                                 // is the node's own (3, 4).
                                 auto root = NewNode();
                                 auto n = MakeNode2D(3, 4);
                                 root->AddChild(n);
                                 keep.push_back(root);
                                 return n;
                               },
                               {3, 4}},
                    GlobalCase{"UnderNode2D",
                               [](auto& keep) {
                                 // One positioned parent is added and the plain root above it ends
                                 // the sum: 10 + 1 = 11 and 20 + 2 = 22.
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
                                 // The top of this tree is itself positioned and counts too: x is
                                 // 1 + 2 + 3 = 6, y is 1 - 2 + 30 = 29.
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
                                 // The walk up stops at the first parent without a position
                                 // instead of skipping it. The (10, 20) above the plain node is
                                 // therefore not counted, and the answer is (1, 2) and not (11,
                                 // 22).
                                 auto root = NewNode();
                                 auto positioned = MakeNode2D(10, 20);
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
                                 // Were the parent's quarter turn applied to the child's offset,
                                 // (1, 2) would swing to another direction. Positions are plainly
                                 // added, so the result equals the unrotated case, (11, 22).
                                 auto parent = MakeNode2D(10, 20, 90);
                                 auto n = MakeNode2D(1, 2, 45);
                                 parent->AddChild(n);
                                 keep.push_back(parent);
                                 return n;
                               },
                               {11, 22}},
                    GlobalCase{"UnderSprite",
                               [](auto& keep) {
                                 // A sprite counts as a positioned parent like any Node2D, texture
                                 // or not: -10 + 1 = -9 and 0.5 + 2 = 2.5.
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
                                 // Here the sprite is the node asked, so its inherited position
                                 // query is checked from the child side: 10 - 1 = 9 and 20 - 2 =
                                 // 18.
                                 auto parent = MakeNode2D(10, 20);
                                 auto sprite = NewSprite2D(nullptr);
                                 sprite->Position = {-1, -2};
                                 parent->AddChild(sprite);
                                 keep.push_back(parent);
                                 return std::shared_ptr<Node2D>(sprite);
                               },
                               {9, 18}},
                    GlobalCase{"UnderCameraNode",
                               [](auto& keep) {
                                 // A camera node is a positioned parent as well, and its (100, 50)
                                 // enters the sum unchanged, giving (101, 52).
                                 auto cam =
                                     NewCamera2D(nullptr, sapling::rendering::NewStandardCamera());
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
                                 // From the top the sum is 0.6000000000000001, from the leaf
                                 // upwards it is 0.6. An implementation that climbs and adds as it
                                 // goes would fail here, though it passes the rows with small
                                 // whole numbers.
                                 auto parent = MakeNode2D(0.2, 0);
                                 auto n = MakeNode2D(0.3, 0);
                                 grand->AddChild(parent);
                                 parent->AddChild(n);
                                 keep.push_back(grand);
                                 return n;
                               },
                               {(0.1 + 0.2) + 0.3, 0}}),
    [](const testing::TestParamInfo<GlobalCase>& info) { return info.param.label; });

// Global positions have to be worked out from the current fields at each query. Position is a
// public field that can be written without any notice to the node, so a cached sum would go stale
// here.
TEST(GlobalPosition, FollowsAMovingAncestorAtOnce) {
  const auto root = NewNode();
  const auto grand = MakeNode2D(0, 0);
  const auto parent = MakeNode2D(10, 20);
  const auto child = MakeNode2D(1, 2);
  root->AddChild(grand);
  grand->AddChild(parent);
  parent->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{11, 22}));

  // With the grandparent still at the origin, x is 0 - 5 + 1 = -4 and y is 0 + 0.5 + 2 = 2.5.
  parent->Position = {-5, 0.5};
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{-4, 2.5}));
  // A change two levels up must arrive as well: 100 - 5 + 1 = 96 and 100 + 0.5 + 2 = 102.5.
  grand->Position = {100, 100};
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{96, 102.5}));
  child->Position = {0, 0};
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{95, 100.5}));
}

// Takes one child through a positioned parent, no parent, another positioned parent and a plain
// one. Nothing of an earlier parent's offset may remain after the child has left it.
TEST(GlobalPosition, FollowsTheCurrentParent) {
  const auto first = MakeNode2D(10, 20);
  const auto second = MakeNode2D(-100, -200);
  const auto plain = NewNode();
  const auto child = MakeNode2D(1, 2);

  first->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{11, 22}));
  // Free takes the child out of its parent but does not end its life here, since the test still
  // holds a pointer; the same object is asked again and then added elsewhere.
  ASSERT_FALSE(child->Free().IsError());
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{1, 2}));

  second->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{-99, -198}));
  ASSERT_FALSE(child->Free().IsError());

  plain->AddChild(child);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{1, 2}));
}

TEST(GlobalPosition, DestroyedParentLeavesOwnPosition) {
  const auto child = MakeNode2D(1, 2);
  {
    // This is the sole owner of the parent, so leaving the scope destroys it while the child lives
    // on. The child's link must be cleared by then, or the queries below would follow a dangling
    // pointer.
    const auto parent = MakeNode2D(10, 20);
    parent->AddChild(child);
    EXPECT_EQ(child->GetGlobalPosition(), (Vector2{11, 22}));
  }
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(child->GetGlobalPosition(), (Vector2{1, 2}));
}

// ---------------------------------------------------------------------------
// Sprite drawing

class SpriteDrawTest : public testing::Test {
 protected:
  // Builds a sprite that is not yet in a tree, so its position is also its global position until a
  // test adds it below a positioned parent.
  std::shared_ptr<Sprite2D> Sprite(const std::shared_ptr<FakeTexture>& texture, double x = 0,
                                   double y = 0) {
    auto sprite = NewSprite2D(texture);
    sprite->Position = {x, y};
    return sprite;
  }
  // A draw callback that notes itself in the renderer's event list.
  sapling::node::DrawCallback Note(std::string label) {
    // The label is moved into the closure because the callback runs long after Note has returned.
    // The downcast holds only because the tests of this fixture draw with its own
    // RecordingRenderer; a label noted through another renderer type would be undefined behaviour.
    return [label = std::move(label)](Renderer2D& r) {
      static_cast<RecordingRenderer&>(r).events.push_back(label);
      return NoError();
    };
  }
  // Gives the textures in the order they were drawn, as raw pointers, so expectations compare
  // identity and not size or content. A texture drawn twice appears twice.
  std::vector<sapling::rendering::Texture2D*> DrawnTextures() const {
    std::vector<sapling::rendering::Texture2D*> out;
    for (const auto& d : renderer.draws) {
      out.push_back(d.texture);
    }
    return out;
  }

  // GoogleTest builds a new fixture object for each test, so the draw list, the event list and the
  // failure setting start afresh each time. Texture draws and noted callbacks share the event
  // list, which is what lets a test check their relative order.
  RecordingRenderer renderer;
  std::shared_ptr<FakeTexture> t1 = std::make_shared<FakeTexture>(64, 32, "t1");
  std::shared_ptr<FakeTexture> t2 = std::make_shared<FakeTexture>(16, 16, "t2");
  std::shared_ptr<FakeTexture> t3 = std::make_shared<FakeTexture>(8, 4, "t3");
  std::shared_ptr<FakeTexture> t4 = std::make_shared<FakeTexture>(2, 2, "t4");
};

TEST_F(SpriteDrawTest, HandsTextureRectGlobalPositionAndRotationToTheRenderer) {
  const auto root = NewNode();
  // The parent's rotation of 90 is there to be ignored: the sprite below has to reach the renderer
  // with its own -30.5, neither 90 nor 59.5, while the position does add up to (10 + 5, 20 + 6).
  const auto parent = MakeNode2D(10, 20, 90);
  const auto sprite = Sprite(t1, 5, 6);
  sprite->Rotation = -30.5;
  root->AddChild(parent);
  parent->AddChild(sprite);

  ASSERT_FALSE(root->Draw(renderer).IsError());
  ASSERT_EQ(renderer.draws.size(), 1u);
  const auto& d = renderer.draws[0];
  EXPECT_EQ(d.texture, t1.get());
  EXPECT_EQ(d.rect, (Rect2D{0, 0, 64, 32}));
  EXPECT_EQ(d.position, (Vector2{15, 26}));
  EXPECT_EQ(d.rotation, -30.5);
  EXPECT_THAT(renderer.events, ElementsAre("DrawTexture2D"));
}

TEST_F(SpriteDrawTest, ChildrenAndCallbacksDrawBeforeTheSpriteItself) {
  const auto root = NewNode();
  const auto s1 = Sprite(t1);
  const auto s2 = Sprite(t2);
  const auto s3 = Sprite(t3);
  const auto s4 = Sprite(t4);
  // The tree is s1 with children s2 and s4, and s3 below s2. Each sprite draws after its whole
  // subtree and siblings keep the order they were added in, so the textures come out as t3, t2,
  // t4, t1.
  root->AddChild(s1);
  s1->AddChild(s2);
  s2->AddChild(s3);
  s1->AddChild(s4);
  // The callback belongs between the children and the node's own texture: three texture draws come
  // before it in the event list and one, that of t1, after it.
  s1->OnDraw2D(Note("s1 callback"));
  s1->SetProcessMode(sapling::node::PausedProcessMode);  // drawing ignores it

  ASSERT_FALSE(root->Draw(renderer).IsError());
  EXPECT_THAT(DrawnTextures(), ElementsAre(t3.get(), t2.get(), t4.get(), t1.get()));
  EXPECT_THAT(renderer.events, ElementsAre("DrawTexture2D", "DrawTexture2D", "DrawTexture2D",
                                           "s1 callback", "DrawTexture2D"));
}

TEST_F(SpriteDrawTest, InvisibleSpriteDrawsNothingNotEvenItsChildren) {
  const auto root = NewNode();
  const auto hidden = Sprite(t1);
  const auto child = Sprite(t2);
  // Acts as a tripwire: had the pass entered the hidden subtree, this node's callback error would
  // come back from root->Draw and fail the test with its message.
  const auto failingChild = NewNode();
  root->AddChild(hidden);
  hidden->AddChild(child);
  hidden->AddChild(failingChild);
  hidden->OnDraw2D(Note("hidden callback"));
  failingChild->OnDraw2D([](Renderer2D&) { return Error("must not be reached"); });
  hidden->SetVisible(false);
  EXPECT_FALSE(hidden->IsVisible());

  const Error err = root->Draw(renderer);
  EXPECT_FALSE(err.IsError()) << err.Message();
  EXPECT_THAT(renderer.events, IsEmpty());
  // The skip must come before any texture is consulted, so neither the hidden sprite's rectangle
  // nor its child's may have been asked for.
  EXPECT_EQ(t1->rectCalls, 0);
  EXPECT_EQ(t2->rectCalls, 0);

  // Invisible is a drawing matter only: the subtree still updates.
  int updates = 0;
  child->OnUpdate([&] {
    ++updates;
    return NoError();
  });
  ASSERT_FALSE(root->Update().IsError());
  EXPECT_EQ(updates, 1);

  // This has to go before the sprite is shown again. Its draw callback returns an error, which
  // would now be reached and end the pass before t1 is drawn.
  ASSERT_FALSE(failingChild->Free().IsError());
  hidden->SetVisible(true);
  ASSERT_FALSE(root->Draw(renderer).IsError());
  // Once visible, the sprite is drawn as usual with the child first, so hiding it has left no
  // lasting mark on the subtree.
  EXPECT_THAT(DrawnTextures(), ElementsAre(t2.get(), t1.get()));
}

TEST_F(SpriteDrawTest, InvisibleChildIsSkippedAlone) {
  const auto root = NewNode();
  const auto parent = Sprite(t1);
  const auto hidden = Sprite(t2);
  const auto shown = Sprite(t3);
  root->AddChild(parent);
  parent->AddChild(hidden);
  parent->AddChild(shown);
  // Hiding one child must neither end the walk over its siblings nor hide the parent: t2 drops
  // out, then t3 and the parent's t1 are drawn.
  hidden->SetVisible(false);

  ASSERT_FALSE(root->Draw(renderer).IsError());
  EXPECT_THAT(DrawnTextures(), ElementsAre(t3.get(), t1.get()));
}

struct DrawFailureCase {
  const char* label;
  // Sets up a failure below or on `sprite`, whose texture is t1.
  std::function<void(Sprite2D& sprite, RecordingRenderer& renderer,
                     const std::shared_ptr<FakeTexture>& childTexture)>
      arrange;
  // The error text that must come out of the root's Draw unchanged, however many levels it passes
  // on the way up.
  const char* message;
  // Counts attempts and not successes, because the recording renderer lists a draw even when it
  // makes that draw fail. A first texture draw that fails thus gives 1, and a callback that fails
  // before any texture gives 0.
  std::size_t drawsBeforeFailure;
};

// SpriteDrawTest already derives from testing::Test, so the parameter support comes from
// WithParamInterface; TestWithParam would bring in a second Test base and make the class
// ambiguous.
class SpriteDrawFailureTest : public SpriteDrawTest,
                              public testing::WithParamInterface<DrawFailureCase> {};

TEST_P(SpriteDrawFailureTest, StopsBeforeTheSpriteTexture) {
  const auto root = NewNode();
  const auto sprite = Sprite(t1);
  // Added after the failing sprite, so it shows that an error ends the root's walk as well and not
  // just the walk inside the sprite.
  const auto later = Sprite(t4);
  root->AddChild(sprite);
  root->AddChild(later);
  GetParam().arrange(*sprite, renderer, t2);

  const Error err = root->Draw(renderer);
  EXPECT_EQ(err.Message(), GetParam().message);
  EXPECT_EQ(renderer.draws.size(), GetParam().drawsBeforeFailure);
  EXPECT_EQ(t1->rectCalls, 0);
  EXPECT_EQ(t4->rectCalls, 0);  // the later sibling is not reached either
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpriteDrawFailureTest,
    testing::Values(DrawFailureCase{"ChildSpriteTextureDrawFails",
                                    [](Sprite2D& sprite, RecordingRenderer& renderer,
                                       const std::shared_ptr<FakeTexture>& childTexture) {
                                      // The child draws before its parent, so its texture is the
                                      // first draw of the pass and the one that failDrawAt = 1
                                      // hits.
                                      sprite.AddChild(NewSprite2D(childTexture));
                                      renderer.failDrawAt = 1;
                                    },
                                    "draw failed", 1},
                    DrawFailureCase{"ChildDrawCallbackFails",
                                    [](Sprite2D& sprite, RecordingRenderer&,
                                       const std::shared_ptr<FakeTexture>&) {
                                      // No sprite lies on the path to the failing callback, so the
                                      // renderer has not been called at all by then and the
                                      // expected count is 0.
                                      auto child = NewNode();
                                      child->OnDraw2D(
                                          [](Renderer2D&) { return Error("child failed"); });
                                      sprite.AddChild(child);
                                    },
                                    "child failed", 0},
                    DrawFailureCase{"GrandchildFailsUnderAPlainNode",
                                    [](Sprite2D& sprite, RecordingRenderer& renderer,
                                       const std::shared_ptr<FakeTexture>& childTexture) {
                                      // The error arises two levels below the sprite and has to
                                      // travel through a node that draws no texture itself; the
                                      // count of 1 is again the failed attempt.
                                      auto plain = NewNode();
                                      plain->AddChild(NewSprite2D(childTexture));
                                      sprite.AddChild(plain);
                                      renderer.failDrawAt = 1;
                                    },
                                    "draw failed", 1},
                    DrawFailureCase{"OwnDrawCallbackFails",
                                    [](Sprite2D& sprite, RecordingRenderer&,
                                       const std::shared_ptr<FakeTexture>& childTexture) {
                                      // Unlike the first case, the single draw counted here
                                      // succeeds: the child is drawn, then the sprite's own
                                      // callback fails, and t1 is never asked for its rectangle.
                                      sprite.AddChild(NewSprite2D(childTexture));
                                      sprite.OnDraw2D(
                                          [](Renderer2D&) { return Error("own callback failed"); });
                                    },
                                    "own callback failed", 1}),
    [](const testing::TestParamInfo<DrawFailureCase>& info) { return info.param.label; });

TEST_F(SpriteDrawTest, OwnTextureDrawErrorIsReturnedAndStopsThePass) {
  const auto root = NewNode();
  const auto first = Sprite(t1);
  const auto second = Sprite(t2);
  root->AddChild(first);
  root->AddChild(second);
  // The first draw of the pass is the first sprite's own texture, so t1 is listed as the failed
  // attempt while the second sprite is not reached and t2 is not asked for its rectangle.
  renderer.failDrawAt = 1;

  EXPECT_EQ(root->Draw(renderer).Message(), "draw failed");
  EXPECT_THAT(DrawnTextures(), ElementsAre(t1.get()));
  EXPECT_EQ(t2->rectCalls, 0);
}

TEST_F(SpriteDrawTest, NullTextureSpriteDrawsOnlyItsSubtree) {
  const auto root = NewNode();
  // Having no texture is not an error and causes no renderer call. The sprite still draws its
  // children, runs its callback and lends its position to the child: 10 + 1 = 11 on both axes.
  const auto bare = NewSprite2D(nullptr);
  bare->Position = {10, 10};
  const auto child = Sprite(t2, 1, 1);
  root->AddChild(bare);
  bare->AddChild(child);
  bare->OnDraw2D(Note("bare callback"));

  const Error err = root->Draw(renderer);
  EXPECT_FALSE(err.IsError()) << err.Message();
  ASSERT_EQ(renderer.draws.size(), 1u);
  EXPECT_EQ(renderer.draws[0].texture, t2.get());
  EXPECT_EQ(renderer.draws[0].position, (Vector2{11, 11}));
  EXPECT_THAT(renderer.events, ElementsAre("DrawTexture2D", "bare callback"));
}

// A texture whose size the test can change between frames.
class ResizableTexture final : public sapling::rendering::Texture2D {
 public:
  void Destroy() override {}
  Vector2 GetCenter() override { return {rect.W / 2, rect.H / 2}; }
  Rect2D GetRect() override {
    // Counted so the test can tell a fresh query from a remembered rectangle, which would look the
    // same as long as the size does not change.
    ++rectCalls;
    return rect;
  }
  Rect2D rect{0, 0, 10, 10};
  int rectCalls = 0;
};

TEST_F(SpriteDrawTest, AsksForTheTextureRectOnEveryDraw) {
  const auto texture = std::make_shared<ResizableTexture>();
  const auto root = NewNode();
  const auto sprite = NewSprite2D(texture);
  root->AddChild(sprite);

  ASSERT_FALSE(root->Draw(renderer).IsError());
  // Changed between two passes without any word to the sprite. A rectangle remembered from the
  // first draw would still be {0, 0, 10, 10} in the second record, and the count would stay below
  // 3.
  texture->rect = {2, 3, 40, 50};
  ASSERT_FALSE(root->Draw(renderer).IsError());
  ASSERT_FALSE(root->Draw(renderer).IsError());

  EXPECT_EQ(texture->rectCalls, 3);
  ASSERT_EQ(renderer.draws.size(), 3u);
  EXPECT_EQ(renderer.draws[0].rect, (Rect2D{0, 0, 10, 10}));
  EXPECT_EQ(renderer.draws[1].rect, (Rect2D{2, 3, 40, 50}));
}

TEST_F(SpriteDrawTest, PositionAndRotationAreReadAtDrawTime) {
  const auto root = NewNode();
  const auto parent = MakeNode2D(0, 0);
  const auto sprite = Sprite(t1);
  root->AddChild(parent);
  parent->AddChild(sprite);

  ASSERT_FALSE(root->Draw(renderer).IsError());
  // Both values change after a pass has already drawn the sprite. The second record must hold the
  // parent's new (3, 4) plus the sprite's (0, 0), and the new rotation, so nothing may be kept
  // from the first pass.
  parent->Position = {3, 4};
  sprite->Rotation = 12;
  ASSERT_FALSE(root->Draw(renderer).IsError());
  ASSERT_EQ(renderer.draws.size(), 2u);
  EXPECT_EQ(renderer.draws[1].position, (Vector2{3, 4}));
  EXPECT_EQ(renderer.draws[1].rotation, 12);
}

TEST_F(SpriteDrawTest, SpritesShareTheirTextureAndNeverReleaseIt) {
  {
    const auto root = NewNode();
    // The sprite is passed as a temporary, so the root becomes its only owner and both sprites die
    // with the root at the end of this scope.
    root->AddChild(Sprite(t1));
    root->AddChild(Sprite(t1, 5, 5));
    ASSERT_FALSE(root->Draw(renderer).IsError());
    EXPECT_THAT(DrawnTextures(), ElementsAre(t1.get(), t1.get()));
  }
  // Destroying a sprite drops its share of the texture but must not call Destroy on it, since
  // other sprites may still draw with it.
  EXPECT_EQ(t1->destroyCalls, 0);
  // The one owner left is the fixture's own member. The renderer's records hold raw pointers and
  // do not add to the count, so anything above 1 would mean that a sprite or the tree had leaked a
  // share.
  EXPECT_EQ(t1.use_count(), 1);
}

// ---------------------------------------------------------------------------
// Derived kinds in the tree: freeing, and the parent link answering the kind.

enum class Kind { kNode, kNode2D, kSprite, kCamera };

// Gives each positioned kind the same place, (10, 20), so the tests can check a global position
// without asking which kind they were handed. The plain node has no position and is left out of
// that check.
std::shared_ptr<Node> MakeKind(Kind kind, const std::string& name) {
  std::shared_ptr<Node> n;
  switch (kind) {
    case Kind::kNode:
      n = NewNode();
      break;
    case Kind::kNode2D:
      n = MakeNode2D(10, 20);
      break;
    case Kind::kSprite: {
      auto s = NewSprite2D(nullptr);
      s->Position = {10, 20};
      n = s;
      break;
    }
    case Kind::kCamera: {
      auto c = NewCamera2D(nullptr, sapling::rendering::NewStandardCamera());
      c->Position = {10, 20};
      n = c;
      break;
    }
  }
  n->Name = name;
  return n;
}

// Whether `link` reaches a node of exactly this kind.
bool LinkIsKind(sapling::node::INode* link, Kind kind) {
  switch (kind) {
    case Kind::kNode:
      // The null test is needed for this kind alone. A dynamic_cast of a null pointer gives null,
      // so without it a missing link would pass for a plain node; in the other cases null already
      // answers false.
      return link != nullptr && dynamic_cast<Node2D*>(link) == nullptr;
    case Kind::kNode2D:
      // Sprites and cameras are Node2D too, so a successful cast to the base does not settle the
      // kind; both have to be ruled out.
      return dynamic_cast<Node2D*>(link) != nullptr && dynamic_cast<Sprite2D*>(link) == nullptr &&
             dynamic_cast<sapling::node::Camera2D*>(link) == nullptr;
    case Kind::kSprite:
      return dynamic_cast<Sprite2D*>(link) != nullptr;
    case Kind::kCamera:
      return dynamic_cast<sapling::node::Camera2D*>(link) != nullptr;
  }
  // Reached only with a value outside the enumerators, since each case above returns.
  return false;
}

// The names go into generated test names, so they must stay free of spaces and punctuation and
// differ from one another.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNode:
      return "Node";
    case Kind::kNode2D:
      return "Node2D";
    case Kind::kSprite:
      return "Sprite2D";
    case Kind::kCamera:
      return "Camera2D";
  }
  return "?";
}

class KindTest : public testing::TestWithParam<std::tuple<Kind, Kind>> {
 protected:
  // The first tuple element is the parent and the second the child. Both have the same type, so
  // swapping them here or in the instantiation would compile and silently mislabel the tests.
  Kind ParentKind() const { return std::get<0>(GetParam()); }
  Kind ChildKind() const { return std::get<1>(GetParam()); }
};

TEST_P(KindTest, ParentLinkAnswersTheParentsFullKind) {
  const auto parent = MakeKind(ParentKind(), "parent");
  const auto child = MakeKind(ChildKind(), "child");
  parent->AddChild(child);

  EXPECT_EQ(child->GetParent(), parent.get());
  // The link is typed as an interface, so the kind has to be recovered by dynamic_cast. This fails
  // if AddChild stored a pointer to a sliced or partial object instead of the whole parent.
  EXPECT_TRUE(LinkIsKind(child->GetParent(), ParentKind()));
  EXPECT_EQ(child->GetParent()->GetName(), "parent");
  // For a plain parent the cast gives null and the check is skipped. The parent itself has no
  // parent, so its global position is its own (10, 20).
  if (auto* positioned = dynamic_cast<Node2D*>(child->GetParent())) {
    EXPECT_EQ(positioned->GetGlobalPosition(), (Vector2{10, 20}));
  }
}

TEST_P(KindTest, FreeRemovesTheChildLikeAPlainNode) {
  const auto parent = MakeKind(ParentKind(), "parent");
  // Siblings on both sides show that just the middle child goes and the order is kept: `after`
  // moves from index 2 to index 1 and `before` stays at 0.
  const auto before = NewNode2D();
  const auto child = MakeKind(ChildKind(), "child");
  const auto after = NewSprite2D(nullptr);
  parent->AddChild(before);
  parent->AddChild(child);
  parent->AddChild(after);

  const Error err = child->Free();
  ASSERT_FALSE(err.IsError()) << err.Message();
  EXPECT_EQ(child->GetParent(), nullptr);
  ASSERT_EQ(parent->GetChildCount(), 2u);
  EXPECT_EQ(parent->GetChild(0), before);
  EXPECT_EQ(parent->GetChild(1), after);
  // Once freed, the child has no parent offset left. Under a positioned parent it would have
  // answered (20, 40); now it answers (10, 20).
  if (auto* positioned = dynamic_cast<Node2D*>(child.get())) {
    EXPECT_EQ(positioned->GetGlobalPosition(), (Vector2{10, 20}));
  }
}

// Runs each of the four kinds as parent of each of the four, 16 pairs per test, named like
// Sprite2DParent_NodeChild.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, KindTest,
    testing::Combine(testing::Values(Kind::kNode, Kind::kNode2D, Kind::kSprite, Kind::kCamera),
                     testing::Values(Kind::kNode, Kind::kNode2D, Kind::kSprite, Kind::kCamera)),
    [](const testing::TestParamInfo<std::tuple<Kind, Kind>>& info) {
      return std::string(KindName(std::get<0>(info.param))) + "Parent_" +
             KindName(std::get<1>(info.param)) + "Child";
    });

// ---------------------------------------------------------------------------
// User kinds: a game's own subclass of a built-in kind that overrides Update
// or Draw is called by every pass that reaches it, whatever kind its parent
// is and whatever shape it has (the walks run built-in kinds without a call,
// so they must tell a subclass from the kind it extends).

// Counts its own Update and Draw, then does what its base does.
template <class Base>
class UserKind : public Base {
 public:
  using Base::Base;
  // Counts before handing on, so a call is recorded even when the base returns an error. The
  // qualified call to Base::Update is not virtual; an unqualified one would come straight back
  // here without end.
  Error Update() override {
    ++updates;
    return Base::Update();
  }
  // Same pattern as Update. The renderer and the error are passed through untouched, so the
  // subclass changes nothing about the pass except that its calls can be counted.
  Error Draw(Renderer2D& renderer) override {
    ++draws;
    return Base::Draw(renderer);
  }
  int updates = 0;
  int draws = 0;
};

enum class UserBase { kNode, kNode2D, kSprite, kCamera };
// Leaf: no children, no callbacks. Callback: a leaf with one update and one
// draw callback. Parent: one plain child with callbacks of its own.
enum class Shape { kLeaf, kCallback, kParent };

// Hides which UserKind is inside. The counters are members of each template instance and not of
// Node, so they cannot be read through the node pointer; the two functions read them instead. They
// are valid only while the node is alive, which the pointer kept beside them ensures.
struct UserProbe {
  std::shared_ptr<Node> node;
  std::function<int()> updates;
  std::function<int()> draws;
};

template <class T>
UserProbe Probe(std::shared_ptr<T> node) {
  // Taken before the pointer is moved into the result, since node is null afterwards. The closures
  // keep this raw pointer and so add no owner of their own.
  T* const raw = node.get();
  return {std::move(node), [raw] { return raw->updates; }, [raw] { return raw->draws; }};
}

// The texture is used for the sprite alone; the other bases ignore it, which is why the draw test
// expects no texture draws from them.
UserProbe MakeUser(UserBase base, const std::shared_ptr<sapling::rendering::Texture2D>& texture) {
  switch (base) {
    case UserBase::kNode:
      return Probe(std::make_shared<UserKind<Node>>());
    case UserBase::kNode2D:
      return Probe(std::make_shared<UserKind<Node2D>>());
    case UserBase::kSprite:
      return Probe(std::make_shared<UserKind<Sprite2D>>(texture));
    case UserBase::kCamera:
      return Probe(std::make_shared<UserKind<sapling::node::Camera2D>>(
          nullptr, sapling::rendering::NewStandardCamera()));
  }
  // Reached only with a value outside the enumerators. The node would be null and the counter
  // functions empty, so such a probe could not be used.
  return {};
}

const char* UserBaseName(UserBase base) {
  switch (base) {
    case UserBase::kNode:
      return "UserNode";
    case UserBase::kNode2D:
      return "UserNode2D";
    case UserBase::kSprite:
      return "UserSprite2D";
    case UserBase::kCamera:
      return "UserCamera2D";
  }
  return "?";
}

const char* ShapeName(Shape shape) {
  switch (shape) {
    case Shape::kLeaf:
      return "Leaf";
    case Shape::kCallback:
      return "LeafWithCallbacks";
    case Shape::kParent:
      return "WithChild";
  }
  return "?";
}

class UserKindTest : public testing::TestWithParam<std::tuple<Kind, UserBase, Shape>> {
 protected:
  void SetUp() override {
    // The order of the names must match the order of the tuple and of the Combine call that fills
    // it: parent kind, base of the user kind, shape.
    const auto [parentKind, base, shape] = GetParam();
    parent = MakeKind(parentKind, "parent");
    user = MakeUser(base, texture);
    user.node->Name = "user";
    if (shape == Shape::kCallback) {
      user.node->OnUpdate(Note("user callback"));
      // Draw callbacks take a renderer while Note returns a function without arguments, so this
      // wrapper makes the note function and calls it on the spot, at draw time.
      user.node->OnDraw2D([this](Renderer2D&) { return Note("user draw callback")(); });
    }
    if (shape == Shape::kParent) {
      const auto child = MakeNamed("child");
      // The child notes updates and not draws. It is how the update test learns that the override
      // went on into its subtree, and why the draw test looks at the notes for the callback shape
      // alone.
      child->OnUpdate(Note("child callback"));
      user.node->AddChild(child);
    }
    // The finished chain is root, parent, user node, so a pass from the root meets the user kind
    // as a grandchild and a pass from the parent meets it as a direct child.
    root->AddChild(parent);
    parent->AddChild(user.node);
  }

  // The closure refers to the fixture's list, so it may run only while the fixture exists. The
  // passes are all started from test bodies, which keeps that true.
  std::function<Error()> Note(std::string label) {
    return [this, label = std::move(label)] {
      notes.push_back(label);
      return NoError();
    };
  }

  const std::shared_ptr<FakeTexture> texture = std::make_shared<FakeTexture>(8, 8, "user");
  const std::shared_ptr<Node> root = MakeNamed("root");
  std::shared_ptr<Node> parent;
  UserProbe user;
  std::vector<std::string> notes;
  RecordingRenderer renderer;
};

TEST_P(UserKindTest, UpdatePassCallsTheOverride) {
  // Started on the root (the parent is walked as a child) and on the parent
  // itself (the user kind is a child of the pass's own node).
  for (Node* top : {root.get(), parent.get()}) {
    // The counter is never reset, so the check is on the difference. It must be exactly 1: 0 would
    // mean the walk took the user kind for a built-in one, 2 that it was visited twice.
    const int before = user.updates();
    notes.clear();
    ASSERT_FALSE(top->Update().IsError());
    EXPECT_EQ(user.updates(), before + 1);
    // The override went on to its base: the base part still ran.
    switch (std::get<2>(GetParam())) {
      case Shape::kLeaf:
        EXPECT_THAT(notes, IsEmpty());
        break;
      case Shape::kCallback:
        EXPECT_THAT(notes, ElementsAre("user callback"));
        break;
      case Shape::kParent:
        EXPECT_THAT(notes, ElementsAre("child callback"));
        break;
    }
  }
  // An update pass must not draw; both passes above are covered by this one check because the draw
  // counter starts at 0.
  EXPECT_EQ(user.draws(), 0);
}

TEST_P(UserKindTest, DrawPassCallsTheOverride) {
  const bool sprite = std::get<1>(GetParam()) == UserBase::kSprite;
  for (Node* top : {root.get(), parent.get()}) {
    const int before = user.draws();
    notes.clear();
    // Only the draw list is emptied between the two passes; without that, the second one would see
    // the texture of a user sprite twice.
    renderer.draws.clear();
    ASSERT_FALSE(top->Draw(renderer).IsError());
    EXPECT_EQ(user.draws(), before + 1);
    // The other two shapes have no draw callback to note, so the notes say nothing about them; for
    // those the call counter and the drawn textures carry the check.
    if (std::get<2>(GetParam()) == Shape::kCallback) {
      EXPECT_THAT(notes, ElementsAre("user draw callback"));
    }
    // A user sprite's base draw still draws its texture (the parent, when it
    // is a sprite, has none).
    std::vector<const sapling::rendering::Texture2D*> drawn;
    for (const auto& call : renderer.draws) {
      drawn.push_back(call.texture);
    }
    if (sprite) {
      EXPECT_THAT(drawn, ElementsAre(texture.get()));
    } else {
      EXPECT_THAT(drawn, IsEmpty());
    }
  }
  EXPECT_EQ(user.updates(), 0);
}

// Four parent kinds, four bases and three shapes make 48 combinations per test, named like
// UserSprite2DUnderCamera2D_Leaf.
INSTANTIATE_TEST_SUITE_P(
    UnderEveryKind, UserKindTest,
    testing::Combine(testing::Values(Kind::kNode, Kind::kNode2D, Kind::kSprite, Kind::kCamera),
                     testing::Values(UserBase::kNode, UserBase::kNode2D, UserBase::kSprite,
                                     UserBase::kCamera),
                     testing::Values(Shape::kLeaf, Shape::kCallback, Shape::kParent)),
    [](const testing::TestParamInfo<std::tuple<Kind, UserBase, Shape>>& info) {
      return std::string(UserBaseName(std::get<1>(info.param))) + "Under" +
             KindName(std::get<0>(info.param)) + "_" + ShapeName(std::get<2>(info.param));
    });

// ---------------------------------------------------------------------------
// Deep trees

TEST(GlobalPosition, DeepChainAddsFromTheTopDown) {
  // 1e16 at the top, then ones: summed from the top each 1 is lost to
  // rounding; summed from the bottom they would add up first. The answer
  // must be the top-down one, as for a short chain.
  const std::size_t depth = DeepTreeDepth();
  const auto root = NewNode();
  // Plain pointers in order from the top down, with levels[0] the topmost. They own nothing; the
  // nodes live as long as the root does.
  std::vector<Node2D*> levels;
  levels.reserve(depth);
  const auto deepest = BuildChain(*root, depth, [&](std::size_t level) {
    // Neighbouring doubles near 1e16 are 2 apart, so 1e16 + 1 falls halfway and rounds back to
    // 1e16, however often it is repeated. Adding the ones together first would give a sum large
    // enough to show.
    auto node = MakeNode2D(level == 1 ? 1e16 : 1.0, level == 1 ? -3.0 : 0.5);
    levels.push_back(node.get());
    return node;
  });
  double x = 0;
  double y = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Rebuilds the expected sum in the required order: the top level is taken as it is and each
    // level below is added to the running total.
    x = i == 0 ? levels[i]->Position.X : x + levels[i]->Position.X;
    y = i == 0 ? levels[i]->Position.Y : y + levels[i]->Position.Y;
  }
  // The cast is valid because the builder above makes a Node2D for each level, the deepest
  // included.
  const Vector2 global = static_cast<Node2D&>(*deepest).GetGlobalPosition();
  EXPECT_EQ(global, (Vector2{x, y}));
  EXPECT_EQ(global.X, 1e16);
  // Steps of 0.5 are exact in binary, so y loses nothing to rounding and can be stated as a
  // formula, unlike x, which stays at its starting value.
  EXPECT_EQ(global.Y, -3.0 + 0.5 * static_cast<double>(depth - 1));
  // Moving the top moves the bottom at once.
  levels[0]->Position = {0, 0};
  // With the top at zero the ones are no longer swallowed. In a chain of 5 levels, x would be 0 +
  // 1 + 1 + 1 + 1 = 4 and y half of that, 2.
  EXPECT_EQ(static_cast<Node2D&>(*deepest).GetGlobalPosition(),
            (Vector2{static_cast<double>(depth - 1), 0.5 * static_cast<double>(depth - 1)}));
}

TEST_F(SpriteDrawTest, DeepChainOfSpritesDrawsDeepestFirstAndStopsAtTheFirstError) {
  // Sprites under plain nodes, alternately, so each global position is the
  // sprite's own and the draw order can be read off the positions.
  const std::size_t depth = DeepTreeDepth();
  const auto root = NewNode();
  std::vector<Sprite2D*> sprites;
  sprites.reserve(depth / 2);
  // The return type is spelled out because the two branches return different pointer types, from
  // which a lambda cannot deduce one.
  BuildChain(*root, depth, [&](std::size_t level) -> std::shared_ptr<Node> {
    if (level % 2 == 1) {
      // Each sprite's x is its level, so the sprites stand at 1, 3, 5 and so on. The plain node
      // between two sprites cuts the sum, and the drawn x tells directly which sprite it was.
      auto sprite = Sprite(t1, static_cast<double>(level), 0);
      sprites.push_back(sprite.get());
      return sprite;
    }
    return NewNode();
  });
  sprites[sprites.size() / 2]->OnDraw2D(Note("middle callback"));

  ASSERT_FALSE(root->Draw(renderer).IsError());
  // One draw for each sprite, plain levels adding none. It is an assertion and not an expectation
  // because the loop below indexes the sprites by draw number.
  ASSERT_EQ(renderer.draws.size(), sprites.size());
  bool descending = true;
  for (std::size_t i = 0; i < renderer.draws.size(); ++i) {
    // Draw i must belong to the i-th sprite counted from the bottom. With six sprites at 1 to 11,
    // the positions drawn have to be 11, 9, 7, 5, 3, 1. One flag gathers the result, so a fault
    // gives one failure and not one for each level.
    descending =
        descending && renderer.draws[i].position.X == sprites[sprites.size() - 1 - i]->Position.X;
  }
  EXPECT_TRUE(descending);
  // The callback comes after the sprites below it and before its own texture.
  const std::size_t below = sprites.size() - 1 - sprites.size() / 2;
  // With six sprites the middle one has index 3 and two lie below it, so events 0 and 1 are their
  // draws, event 2 is the callback and event 3 the middle sprite's own texture.
  EXPECT_EQ(renderer.events[below], "middle callback");
  EXPECT_EQ(renderer.events[below + 1], "DrawTexture2D");

  // An invisible sprite halfway hides everything below it.
  sprites[sprites.size() / 2]->SetVisible(false);
  renderer.draws.clear();
  renderer.events.clear();
  ASSERT_FALSE(root->Draw(renderer).IsError());
  // Only the sprites above the hidden one are left, those with indices 0 to size / 2 - 1; with six
  // sprites that is three.
  EXPECT_EQ(renderer.draws.size(), sprites.size() / 2);

  // A failing texture draw deep down stops the pass before any sprite above.
  sprites[sprites.size() / 2]->SetVisible(true);
  renderer.draws.clear();
  // The draw list has just been emptied, so the third draw of the coming pass is the one to fail.
  // The two deepest sprites succeed, the next one fails and is still listed, which makes 3
  // records.
  renderer.failDrawAt = 3;
  EXPECT_EQ(root->Draw(renderer).Message(), "draw failed");
  EXPECT_EQ(renderer.draws.size(), 3u);
}

TEST(Sprite2D, DeepChainOfSpritesUpdatesAndIsDropped) {
  const std::size_t depth = DeepTreeDepth();
  // A weak pointer watches the last node without keeping it alive; a shared one would make the
  // check after the scope meaningless.
  std::weak_ptr<Node> deepest;
  int ran = 0;
  {
    const auto root = NewNode();
    // The pointer returned by BuildChain is dropped at the end of this line. The node survives
    // because its parent owns it, and so on up to the root, which is why lock() on the next line
    // can be used directly.
    deepest = BuildChain(*root, depth, [](std::size_t) { return NewSprite2D(nullptr); });
    deepest.lock()->OnUpdate([&ran] {
      ++ran;
      return NoError();
    });
    ASSERT_FALSE(root->Update().IsError());
  }
  // The update pass reached the bottom of the chain exactly once.
  EXPECT_EQ(ran, 1);
  // Dropping the root has to release each level down to the last. A teardown with one nested
  // destructor call per level would use stack in proportion to the depth, so the deep chain tests
  // that as well.
  EXPECT_TRUE(deepest.expired());
}

// ---------------------------------------------------------------------------
// Which call a sprite's drawing fields pick. The draw tests the fields as a
// few wide words; each case moves one part of one field off its default, so
// a byte or lane the test misses shows as a plain copy where the full draw
// belongs. Drawn in tree order and sorted (a sibling with a ZIndex).

class CallRenderer final : public Renderer2D {
 public:
  // The renderer keeps nothing but the names of the two texture calls. The rest of the interface
  // does nothing and reports success, so no error can cut a pass short and hide a draw.
  void Destroy() override {}
  Error Draw() override { return NoError(); }
  // The short call is the one a sprite may take only while all of its drawing fields hold their
  // defaults; the input is ignored because only the choice of call is tested.
  Error DrawTexture2D(const sapling::rendering::DrawTexture2DInput& /*input*/) override {
    calls.push_back("plain");
    return NoError();
  }
  Error DrawTexture2DEx(const sapling::rendering::DrawTexture2DExInput& /*input*/) override {
    calls.push_back("full");
    return NoError();
  }
  Error SetCamera(std::shared_ptr<sapling::rendering::Camera2D> /*camera*/) override {
    return NoError();
  }
  Error Update() override { return NoError(); }
  std::vector<std::string> calls;
};

struct FieldCase {
  // Ends up in the generated test name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  // Applied to a newly made sprite before it joins the tree, so a case states just the difference
  // from the defaults.
  std::function<void(Sprite2D&)> set;
  // What the sprite's own draw must be: "none" for a region with no area,
  // which the full draw clips to nothing where the plain copy would draw
  // the whole texture.
  const char* call;
};

// The four tint channels, the flips, both scale axes and the four region parts each get a row of
// their own, since a test that reads fields in groups can miss one part and still pass on the
// others. A new drawing field needs its own row here. Region.W = -0.0 compares equal to 0 but
// differs in its sign bit, which is why it counts as changed.
const FieldCase kFieldCases[] = {
    {"Defaults", [](Sprite2D&) {}, "plain"},
    {"TintR", [](Sprite2D& s) { s.Tint.R = 254; }, "full"},
    {"TintG", [](Sprite2D& s) { s.Tint.G = 0; }, "full"},
    {"TintB", [](Sprite2D& s) { s.Tint.B = 127; }, "full"},
    {"TintA", [](Sprite2D& s) { s.Tint.A = 1; }, "full"},
    {"BlendAdd", [](Sprite2D& s) { s.Blend = sapling::rendering::BlendMode::Add; }, "full"},
    {"BlendMultiply", [](Sprite2D& s) { s.Blend = sapling::rendering::BlendMode::Multiply; },
     "full"},
    {"BlendOpaque", [](Sprite2D& s) { s.Blend = sapling::rendering::BlendMode::Opaque; }, "full"},
    {"FlipH", [](Sprite2D& s) { s.FlipH = true; }, "full"},
    {"FlipV", [](Sprite2D& s) { s.FlipV = true; }, "full"},
    {"ScaleX", [](Sprite2D& s) { s.Scale.X = 2; }, "full"},
    {"ScaleY", [](Sprite2D& s) { s.Scale.Y = 0.5; }, "full"},
    {"ScaleXNegative", [](Sprite2D& s) { s.Scale.X = -1; }, "full"},
    {"RegionX", [](Sprite2D& s) { s.Region.X = 1; }, "none"},
    {"RegionY", [](Sprite2D& s) { s.Region.Y = 1; }, "none"},
    {"RegionW", [](Sprite2D& s) { s.Region.W = 1; }, "none"},
    {"RegionH", [](Sprite2D& s) { s.Region.H = 1; }, "none"},
    // Counts as set, and the full draw takes it for the whole texture.
    {"RegionNegativeZero", [](Sprite2D& s) { s.Region.W = -0.0; }, "full"},
    {"Origin",
     [](Sprite2D& s) {
       // The origin is optional, so what counts is that it has been set and not its value: even
       // (0, 0) takes the full draw.
       s.Origin = Vector2{0, 0};
     },
     "full"},
    // The value left behind in the unset origin, and the visibility byte
    // beside the flips, count for nothing.
    {"OriginSetThenCleared",
     [](Sprite2D& s) {
       // reset() only marks the optional as empty and need not wipe the number stored in it, so a
       // test of the raw bytes alone would wrongly see a change here.
       s.Origin = Vector2{-7, 1e300};
       s.Origin.reset();
     },
     "plain"},
    {"HiddenThenShown",
     [](Sprite2D& s) {
       s.SetVisible(false);
       s.SetVisible(true);
     },
     "plain"},
    {"FieldsBackToDefaults",
     [](Sprite2D& s) {
       // Each field is moved away and then put back, so the choice has to depend on the current
       // values and not on a field having been written. Scale rests at {1, 1}, whereas Tint and
       // Region rest at their value-initialized state.
       s.Tint = {1, 2, 3, 4};
       s.Scale = {3, 3};
       s.FlipV = true;
       s.Region = {1, 2, 3, 4};
       s.Tint = {};
       s.Scale = {1, 1};
       s.FlipV = false;
       s.Region = {};
     },
     "plain"},
};

class SpriteFieldCallTest : public testing::TestWithParam<std::tuple<FieldCase, bool>> {};

TEST_P(SpriteFieldCallTest, OnlyAFieldAwayFromItsDefaultTakesTheFullDraw) {
  // The flag picks between the two ways of drawing siblings: in the order they were added, or
  // sorted by ZIndex.
  const auto& [c, sorted] = GetParam();
  const auto root = NewNode();
  const auto texture = std::make_shared<FakeTexture>(8, 8, "t");
  const auto sprite = NewSprite2D(texture);
  c.set(*sprite);
  root->AddChild(sprite);
  if (sorted) {
    // Drawn first: the plain copy of a sprite holding every default.
    const auto under = NewSprite2D(texture);
    // It is added after the tested sprite but has the lower ZIndex, so it must be drawn first.
    // This one sibling is enough to make the pass sort.
    under->ZIndex = -1;
    root->AddChild(under);
  }
  CallRenderer renderer;
  ASSERT_FALSE(root->Draw(renderer).IsError());
  // Examples: TintR gives {"full"} in tree order and {"plain", "full"} when sorted. RegionX gives
  // an empty list in tree order and {"plain"} when sorted, because the tested sprite makes no call
  // at all.
  std::vector<std::string> want;
  if (sorted) {
    want.emplace_back("plain");
  }
  // call is a C string, so it is wrapped before the comparison; comparing the pointer with the
  // literal would test addresses and not text.
  if (std::string(c.call) != "none") {
    want.emplace_back(c.call);
  }
  EXPECT_EQ(renderer.calls, want);
}

// Bool() runs each field case twice, without and with the sorted sibling, and the name suffix
// tells which of the two failed.
INSTANTIATE_TEST_SUITE_P(Fields, SpriteFieldCallTest,
                         testing::Combine(testing::ValuesIn(kFieldCases), testing::Bool()),
                         [](const testing::TestParamInfo<SpriteFieldCallTest::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Sorted" : "TreeOrder");
                         });

}  // namespace
