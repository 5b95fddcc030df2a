// Sprites: how a sprite draws its subtree and its texture, and which
// renderer call its drawing fields pick.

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

// A new sprite must be usable as it stands: visible, at the origin, unnamed and without a parent.
// The two counters on the texture catch a constructor that reads the size or center early.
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

  // A null texture is legal and is handed back as null. NullTextureSpriteDrawsOnlyItsSubtree
  // builds on this.
  EXPECT_EQ(NewSprite2D(nullptr)->GetTexture(), nullptr);
}

// ---------------------------------------------------------------------------
// Sprite drawing

class SpriteDrawTest : public testing::Test {
 protected:
  // Returns a sprite that has no parent yet. It draws only once the caller has added it under the
  // root.
  std::shared_ptr<Sprite2D> Sprite(const std::shared_ptr<FakeTexture>& texture, double x = 0,
                                   double y = 0) {
    auto sprite = NewSprite2D(texture);
    sprite->Position = {x, y};
    return sprite;
  }
  // A draw callback that notes itself in the renderer's event list.
  sapling::node::DrawCallback Note(std::string label) {
    // The label is moved into the closure, so the callback owns its text and can run long after
    // Note has returned.
    return [label = std::move(label)](Renderer2D& r) {
      // The downcast is unchecked, so a callback from Note may only be drawn with a
      // RecordingRenderer. Another Renderer2D here would be undefined behavior.
      static_cast<RecordingRenderer&>(r).events.push_back(label);
      return NoError();
    };
  }
  // Reduces the recorded draws to texture addresses in call order. Tests can then check the order
  // and identity of the draws without spelling out rects and positions.
  std::vector<sapling::rendering::Texture2D*> DrawnTextures() const {
    std::vector<sapling::rendering::Texture2D*> out;
    for (const auto& d : renderer.draws) {
      out.push_back(d.texture);
    }
    return out;
  }

  // GoogleTest builds a new fixture object for each test, so the recorded draws and events, and
  // the call counters of the textures below, never carry over from one test to the next.
  RecordingRenderer renderer;
  std::shared_ptr<FakeTexture> t1 = std::make_shared<FakeTexture>(64, 32, "t1");
  std::shared_ptr<FakeTexture> t2 = std::make_shared<FakeTexture>(16, 16, "t2");
  std::shared_ptr<FakeTexture> t3 = std::make_shared<FakeTexture>(8, 4, "t3");
  std::shared_ptr<FakeTexture> t4 = std::make_shared<FakeTexture>(2, 2, "t4");
};

TEST_F(SpriteDrawTest, HandsTextureRectGlobalPositionAndRotationToTheRenderer) {
  const auto root = NewNode();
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
  // The parent's (10, 20) plus the sprite's (5, 6) gives (15, 26). The parent's 90 has no part in
  // the sum: used as a turn, it would swing the (5, 6) offset elsewhere.
  EXPECT_EQ(d.position, (Vector2{15, 26}));
  // Only the sprite's own rotation is handed over; the parent's 90 is not added to it.
  EXPECT_EQ(d.rotation, -30.5);
  EXPECT_THAT(renderer.events, ElementsAre("DrawTexture2D"));
}

TEST_F(SpriteDrawTest, ChildrenAndCallbacksDrawBeforeTheSpriteItself) {
  const auto root = NewNode();
  const auto s1 = Sprite(t1);
  const auto s2 = Sprite(t2);
  const auto s3 = Sprite(t3);
  const auto s4 = Sprite(t4);
  root->AddChild(s1);
  s1->AddChild(s2);
  s2->AddChild(s3);
  s1->AddChild(s4);
  s1->OnDraw2D(Note("s1 callback"));
  s1->SetProcessMode(sapling::node::PausedProcessMode);  // drawing ignores it

  ASSERT_FALSE(root->Draw(renderer).IsError());
  // The pass goes depth first with parents last: s1 waits for s2, which waits for s3, and then for
  // s4. Siblings keep the order they were added in, so s4 follows the whole s2 branch.
  EXPECT_THAT(DrawnTextures(), ElementsAre(t3.get(), t2.get(), t4.get(), t1.get()));
  // The first three events are t3, t2 and t4. The callback of s1 runs after its whole subtree but
  // just ahead of its own texture.
  EXPECT_THAT(renderer.events, ElementsAre("DrawTexture2D", "DrawTexture2D", "DrawTexture2D",
                                           "s1 callback", "DrawTexture2D"));
}

TEST_F(SpriteDrawTest, InvisibleSpriteDrawsNothingNotEvenItsChildren) {
  const auto root = NewNode();
  const auto hidden = Sprite(t1);
  const auto child = Sprite(t2);
  const auto failingChild = NewNode();
  root->AddChild(hidden);
  hidden->AddChild(child);
  hidden->AddChild(failingChild);
  hidden->OnDraw2D(Note("hidden callback"));
  // A tripwire: if the pass went below the hidden sprite, this error would come back from
  // root->Draw and fail the check on err.
  failingChild->OnDraw2D([](Renderer2D&) { return Error("must not be reached"); });
  hidden->SetVisible(false);
  EXPECT_FALSE(hidden->IsVisible());

  const Error err = root->Draw(renderer);
  EXPECT_FALSE(err.IsError()) << err.Message();
  EXPECT_THAT(renderer.events, IsEmpty());
  // Zero rect calls show that the skip comes before a texture is asked for its size, not merely
  // before the renderer is called.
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

  // This child has to go before the sprite is shown again, because its callback would otherwise
  // end the next draw with an error.
  ASSERT_FALSE(failingChild->Free().IsError());
  hidden->SetVisible(true);
  ASSERT_FALSE(root->Draw(renderer).IsError());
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
  hidden->SetVisible(false);

  ASSERT_FALSE(root->Draw(renderer).IsError());
  // Hiding works downwards only: t2 is missing, while its sibling t3 and its parent t1 are still
  // drawn.
  EXPECT_THAT(DrawnTextures(), ElementsAre(t3.get(), t1.get()));
}

struct DrawFailureCase {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores.
  const char* label;
  // Sets up a failure below or on `sprite`, whose texture is t1.
  std::function<void(Sprite2D& sprite, RecordingRenderer& renderer,
                     const std::shared_ptr<FakeTexture>& childTexture)>
      arrange;
  const char* message;
  // Counts the failing texture draw as well, because the recording renderer notes a draw even when
  // it returns an error. A first draw that fails therefore gives 1, not 0.
  std::size_t drawsBeforeFailure;
};

// Joins the drawing fixture with the parameter interface, so one TEST_P body can use the renderer,
// the textures and GetParam together.
class SpriteDrawFailureTest : public SpriteDrawTest,
                              public testing::WithParamInterface<DrawFailureCase> {};

TEST_P(SpriteDrawFailureTest, StopsBeforeTheSpriteTexture) {
  const auto root = NewNode();
  const auto sprite = Sprite(t1);
  const auto later = Sprite(t4);
  root->AddChild(sprite);
  root->AddChild(later);
  // The case receives t2 for any sprite it adds. This leaves the counter of t1 to the sprite under
  // test alone, so the zero checked below is conclusive.
  GetParam().arrange(*sprite, renderer, t2);

  const Error err = root->Draw(renderer);
  // The message must reach the root unchanged, however many nodes it passed on the way up.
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
                                      // No pointer to the child is kept here; the tree is what
                                      // keeps it alive until the draw.
                                      sprite.AddChild(NewSprite2D(childTexture));
                                      // The first texture draw of the pass is the child's, since
                                      // children draw before their parent. The failure therefore
                                      // hits t2 and not t1.
                                      renderer.failDrawAt = 1;
                                    },
                                    "draw failed", 1},
                    DrawFailureCase{"ChildDrawCallbackFails",
                                    [](Sprite2D& sprite, RecordingRenderer&,
                                       const std::shared_ptr<FakeTexture>&) {
                                      auto child = NewNode();
                                      // A callback error involves no texture, so this case expects
                                      // no recorded draws at all.
                                      child->OnDraw2D(
                                          [](Renderer2D&) { return Error("child failed"); });
                                      sprite.AddChild(child);
                                    },
                                    "child failed", 0},
                    DrawFailureCase{"GrandchildFailsUnderAPlainNode",
                                    [](Sprite2D& sprite, RecordingRenderer& renderer,
                                       const std::shared_ptr<FakeTexture>& childTexture) {
                                      auto plain = NewNode();
                                      plain->AddChild(NewSprite2D(childTexture));
                                      // The plain node has nothing of its own to draw, yet it must
                                      // pass the grandchild's error up so that the sprite above it
                                      // stops too.
                                      sprite.AddChild(plain);
                                      renderer.failDrawAt = 1;
                                    },
                                    "draw failed", 1},
                    DrawFailureCase{"OwnDrawCallbackFails",
                                    [](Sprite2D& sprite, RecordingRenderer&,
                                       const std::shared_ptr<FakeTexture>& childTexture) {
                                      // This child draws without trouble before the sprite's
                                      // callback fails, which is why the case expects one recorded
                                      // draw.
                                      sprite.AddChild(NewSprite2D(childTexture));
                                      sprite.OnDraw2D(
                                          [](Renderer2D&) { return Error("own callback failed"); });
                                    },
                                    "own callback failed", 1}),
    [](const testing::TestParamInfo<DrawFailureCase>& testCase) { return testCase.param.label; });

TEST_F(SpriteDrawTest, OwnTextureDrawErrorIsReturnedAndStopsThePass) {
  const auto root = NewNode();
  const auto first = Sprite(t1);
  const auto second = Sprite(t2);
  root->AddChild(first);
  root->AddChild(second);
  renderer.failDrawAt = 1;

  EXPECT_EQ(root->Draw(renderer).Message(), "draw failed");
  // The failed draw of t1 is itself on record, so the list holds t1 and not nothing. The second
  // sprite is never started.
  EXPECT_THAT(DrawnTextures(), ElementsAre(t1.get()));
  EXPECT_EQ(t2->rectCalls, 0);
}

TEST_F(SpriteDrawTest, NullTextureSpriteDrawsOnlyItsSubtree) {
  const auto root = NewNode();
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
  // The bare sprite's (10, 10) plus the child's (1, 1): a sprite without a texture still positions
  // its children.
  EXPECT_EQ(renderer.draws[0].position, (Vector2{11, 11}));
  // The child's draw comes first and the callback second. No draw follows the callback, because
  // there is no texture to hand over, and that is not an error.
  EXPECT_THAT(renderer.events, ElementsAre("DrawTexture2D", "bare callback"));
}

// A texture whose size the test can change between frames.
class ResizableTexture final : public sapling::rendering::Texture2D {
 public:
  void Destroy() override {}
  Vector2 GetCenter() override { return {rect.W / 2, rect.H / 2}; }
  Rect2D GetRect() override {
    // Counts each request, which lets the test tell a fresh question from a remembered answer.
    ++rectCalls;
    return rect;
  }
  // Public so that a test can assign a new size between two draws without touching the sprite.
  Rect2D rect{0, 0, 10, 10};
  int rectCalls = 0;
};

TEST_F(SpriteDrawTest, AsksForTheTextureRectOnEveryDraw) {
  const auto texture = std::make_shared<ResizableTexture>();
  const auto root = NewNode();
  const auto sprite = NewSprite2D(texture);
  root->AddChild(sprite);

  ASSERT_FALSE(root->Draw(renderer).IsError());
  // The new rect also starts away from (0, 0), so a draw that passed on only the width and height
  // would be caught.
  texture->rect = {2, 3, 40, 50};
  ASSERT_FALSE(root->Draw(renderer).IsError());
  ASSERT_FALSE(root->Draw(renderer).IsError());

  // Three draws make three requests, even though the size did not change between the last two. The
  // sprite may not keep the rect from an earlier frame.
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
  // Only the parent moves. The sprite stays at its own (0, 0), so the (3, 4) expected below can
  // only come from working out the global position again in the second draw.
  parent->Position = {3, 4};
  sprite->Rotation = 12;
  ASSERT_FALSE(root->Draw(renderer).IsError());
  ASSERT_EQ(renderer.draws.size(), 2u);
  EXPECT_EQ(renderer.draws[1].position, (Vector2{3, 4}));
  EXPECT_EQ(renderer.draws[1].rotation, 12);
}

TEST_F(SpriteDrawTest, SpritesShareTheirTextureAndNeverReleaseIt) {
  {
    // The root is declared inside the block, so the whole tree is destroyed before the texture is
    // examined.
    const auto root = NewNode();
    root->AddChild(Sprite(t1));
    root->AddChild(Sprite(t1, 5, 5));
    ASSERT_FALSE(root->Draw(renderer).IsError());
    EXPECT_THAT(DrawnTextures(), ElementsAre(t1.get(), t1.get()));
  }
  EXPECT_EQ(t1->destroyCalls, 0);
  // Only the fixture's own pointer is left. Both sprites gave up their share when the tree went,
  // and the renderer's record, which is still alive, holds none.
  EXPECT_EQ(t1.use_count(), 1);
}

TEST_F(SpriteDrawTest, DeepChainOfSpritesDrawsDeepestFirstAndStopsAtTheFirstError) {
  // Sprites under plain nodes, alternately, so each global position is the
  // sprite's own and the draw order can be read off the positions.
  const std::size_t depth = DeepTreeDepth();
  const auto root = NewNode();
  // Plain pointers are enough here because the root owns the chain for the whole test.
  std::vector<Sprite2D*> sprites;
  sprites.reserve(depth / 2);
  BuildChain(*root, depth, [&](std::size_t level) -> std::shared_ptr<Node> {
    // Odd levels become sprites whose X is their level, so no two share an X. The even levels are
    // plain nodes, which break the chain of positions; otherwise the X values would add up on the
    // way down.
    if (level % 2 == 1) {
      auto sprite = Sprite(t1, static_cast<double>(level), 0);
      sprites.push_back(sprite.get());
      return sprite;
    }
    return NewNode();
  });
  sprites[sprites.size() / 2]->OnDraw2D(Note("middle callback"));

  ASSERT_FALSE(root->Draw(renderer).IsError());
  ASSERT_EQ(renderer.draws.size(), sprites.size());
  bool descending = true;
  for (std::size_t i = 0; i < renderer.draws.size(); ++i) {
    // Draw i must belong to the sprite i places up from the deepest. Gathering the result in one
    // flag reports a single failure, however long the chain is.
    descending =
        descending && renderer.draws[i].position.X == sprites[sprites.size() - 1 - i]->Position.X;
  }
  EXPECT_TRUE(descending);
  // The callback comes after the sprites below it and before its own texture.
  const std::size_t below = sprites.size() - 1 - sprites.size() / 2;
  // With 10 sprites the middle one is index 5, and 10 - 1 - 5 = 4 sprites lie below it. Their
  // draws fill events 0 to 3, so the callback is event 4 and the middle sprite's own texture is
  // event 5.
  EXPECT_EQ(renderer.events[below], "middle callback");
  EXPECT_EQ(renderer.events[below + 1], "DrawTexture2D");

  // An invisible sprite halfway hides everything below it.
  sprites[sprites.size() / 2]->SetVisible(false);
  // The recorder adds to its lists on each pass, so they are emptied to let the next size count
  // one pass alone.
  renderer.draws.clear();
  renderer.events.clear();
  ASSERT_FALSE(root->Draw(renderer).IsError());
  // With 10 sprites, hiding index 5 also removes 6 to 9 and leaves 0 to 4, which is 10 / 2. With
  // 11 the middle is still 5 and again five are left.
  EXPECT_EQ(renderer.draws.size(), sprites.size() / 2);

  // A failing texture draw deep down stops the pass before any sprite above.
  sprites[sprites.size() / 2]->SetVisible(true);
  renderer.draws.clear();
  renderer.failDrawAt = 3;
  EXPECT_EQ(root->Draw(renderer).Message(), "draw failed");
  // Two draws that succeed plus the third that fails. The check needs a chain with at least three
  // sprites.
  EXPECT_EQ(renderer.draws.size(), 3u);
}

TEST(Sprite2D, DeepChainOfSpritesUpdatesAndIsDropped) {
  const std::size_t depth = DeepTreeDepth();
  // Watches the last node without owning it, so it can show afterwards whether the chain was
  // really released.
  std::weak_ptr<Node> deepest;
  int ran = 0;
  {
    const auto root = NewNode();
    deepest = BuildChain(*root, depth, [](std::size_t) { return NewSprite2D(nullptr); });
    // The pointer from lock() lives only to the end of this statement, so it does not keep the
    // node alive past the block.
    deepest.lock()->OnUpdate([&ran] {
      ++ran;
      return NoError();
    });
    ASSERT_FALSE(root->Update().IsError());
  }
  EXPECT_EQ(ran, 1);
  // Dropping the root must release the chain down to its last node. Getting this far also shows
  // that neither the update nor the teardown ran out of stack at this depth.
  EXPECT_TRUE(deepest.expired());
}

// ---------------------------------------------------------------------------
// Which call a sprite's drawing fields pick. The draw tests the fields as a
// few wide words; each case moves one part of one field off its default, so
// a byte or lane the test misses shows as a plain copy where the full draw
// belongs. Drawn in tree order and sorted (a sibling with a ZIndex).

class CallRenderer final : public Renderer2D {
 public:
  // Only the two texture calls leave a trace in this renderer. The others succeed and do nothing,
  // so the list holds just the choices the sprites made.
  void Destroy() override {}
  Error Draw() override { return NoError(); }
  Error DrawTexture2D(const sapling::rendering::DrawTexture2DInput& /*input*/) override {
    // The input is ignored on purpose: these tests ask which call was picked, not what was passed
    // to it.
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
  const char* name;
  // Applied to a new sprite before it joins the tree, so each case starts from the defaults.
  std::function<void(Sprite2D&)> set;
  // What the sprite's own draw must be: "none" for a region with no area,
  // which the full draw clips to nothing where the plain copy would draw
  // the whole texture.
  const char* call;
};

// Each row runs twice, in tree order and sorted. The four Region rows that expect "none" change
// one number and leave the width, the height or both at 0, so the region has no area and neither
// call is made.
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
       // The origin's value is zero but it is set, and being set is what counts.
       s.Origin = Vector2{0, 0};
     },
     "full"},
    // The value left behind in the unset origin, and the visibility byte
    // beside the flips, count for nothing.
    {"OriginSetThenCleared",
     [](Sprite2D& s) {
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
       // Moves several fields away and then back, to show that the choice rests on their values at
       // draw time and not on whether they were ever written.
       s.Tint = {1, 2, 3, 4};
       s.Scale = {3, 3};
       s.FlipV = true;
       s.Region = {1, 2, 3, 4};
       // Empty braces must restore the default tint, which is not all zeros: the TintG row shows
       // that a single 0 already calls for the full draw.
       s.Tint = {};
       s.Scale = {1, 1};
       s.FlipV = false;
       s.Region = {};
     },
     "plain"},
};

// The tuple holds the row from the table and whether a sibling with a ZIndex is added.
class SpriteFieldCallTest : public testing::TestWithParam<std::tuple<FieldCase, bool>> {};

TEST_P(SpriteFieldCallTest, OnlyAFieldAwayFromItsDefaultTakesTheFullDraw) {
  const auto& [c, sorted] = GetParam();
  const auto root = NewNode();
  const auto texture = std::make_shared<FakeTexture>(8, 8, "t");
  const auto sprite = NewSprite2D(texture);
  c.set(*sprite);
  root->AddChild(sprite);
  if (sorted) {
    // Drawn first: the plain copy of a sprite holding every default.
    const auto under = NewSprite2D(texture);
    // Added after the tested sprite but drawn before it because of the lower ZIndex. This is what
    // makes "plain" the first expected call.
    under->ZIndex = -1;
    root->AddChild(under);
  }
  CallRenderer renderer;
  ASSERT_FALSE(root->Draw(renderer).IsError());
  std::vector<std::string> want;
  if (sorted) {
    want.emplace_back("plain");
  }
  // Wrapped in std::string so that the text is compared; two const char pointers would compare
  // addresses. For "none" nothing is added, which leaves an empty list in tree order and a lone
  // "plain" when sorted.
  if (std::string(c.call) != "none") {
    want.emplace_back(c.call);
  }
  // The whole list is compared, so an extra or misplaced call fails too. TintR, for example,
  // expects just "full" in tree order and "plain", "full" when sorted.
  EXPECT_EQ(renderer.calls, want);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, SpriteFieldCallTest, testing::Combine(testing::ValuesIn(kFieldCases), testing::Bool()),
    [](const testing::TestParamInfo<SpriteFieldCallTest::ParamType>& testCase) {
      // Gives names such as TintRSorted and TintRTreeOrder. The suffix keeps the two runs of a row
      // apart, as test names in a suite must be unique.
      return std::string(std::get<0>(testCase.param).name) +
             (std::get<1>(testCase.param) ? "Sorted" : "TreeOrder");
    });

}  // namespace
