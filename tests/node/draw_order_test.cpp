// Draw order by layer and ZIndex, through a renderer that records what was
// drawn and in which space: a tree test, no SDL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/screen_layer.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/render2d.hpp"
#include "support/recording_renderer.hpp"

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
namespace rendering = sapling::rendering;
using testing_support::FakeTexture;

// Logs each texture by its label and each callback by its node's name, with
// "*" in front of whatever was drawn in screen space.
class LogRenderer final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  // The draw is logged before it can fail, so a failing texture is still the last entry of the
  // log. The static_cast holds only while each texture drawn through this renderer is a
  // FakeTexture.
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    log.push_back((screen ? "*" : "") + static_cast<FakeTexture*>(input.Texture)->Label());
    if (failAt == log.back()) {
      return core::Error("failed at " + failAt);
    }
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
  core::Error SetScreenSpace(bool on) override {
    ++switches;
    // DrawTexture2D and Note read this flag for each entry they log, so the mark shows the space
    // in force at the moment of the draw, not where the node sits in the tree.
    screen = on;
    return core::NoError();
  }
  void Note(const std::string& what) { log.push_back((screen ? "*" : "") + what); }

  std::vector<std::string> log;
  // Starts in world space, and the tests read it after a pass to check that the pass switched
  // back.
  bool screen = false;
  int switches = 0;
  // Compared with the entry as logged, mark included: a sprite "hudA" drawn in screen space fails
  // only when this is "*hudA".
  std::string failAt;
};

std::shared_ptr<node::Sprite2D> Sprite(const std::string& label, int z = 0) {
  auto sprite = node::NewSprite2D(std::make_shared<FakeTexture>(4, 4, label));
  sprite->Name = label;
  // A z of 0 is not assigned, so those sprites draw with the ZIndex a new sprite starts with, and
  // the cases that mix them with others check that it sorts as 0.
  if (z != 0) {
    sprite->ZIndex = z;
  }
  return sprite;
}

void NoteOnDraw(node::Node& target, const std::string& what) {
  // The text is captured by value because the callback outlives this call. The cast inside needs
  // the tree to be drawn by a LogRenderer; a tree prepared here must not be given to another
  // renderer.
  target.OnDraw2D([what](rendering::Renderer2D& renderer) {
    static_cast<LogRenderer&>(renderer).Note(what);
    return core::NoError();
  });
}

using Log = std::vector<std::string>;

// Runs one pass with a renderer of its own, so the log holds that pass only and calling it twice
// compares two passes. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
Log DrawLog(node::Node& root) {
  LogRenderer renderer;
  const core::Error err = root.Draw(renderer);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_FALSE(renderer.screen) << "the pass must leave the renderer in world space";
  return renderer.log;
}

// ---------------------------------------------------------------------------
// Worked cases: one small tree each, and the order it draws in.

struct OrderCase {
  const char* name;
  // A builder rather than a finished tree: the table is a constant set up before the tests run,
  // and each test makes its own nodes when it calls this.
  std::function<std::shared_ptr<node::Node>()> build;
  Log want;
};

class DrawOrderTable : public testing::TestWithParam<OrderCase> {};

TEST_P(DrawOrderTable, DrawsInThisOrder) {
  const std::shared_ptr<node::Node> root = GetParam().build();
  EXPECT_EQ(DrawLog(*root), GetParam().want);
}

const OrderCase kOrderCases[] = {
    {"AllZeroIsTreeOrderWithCallbacksAfterChildren",
     [] {
       // With every z at 0 nothing is reordered. For "a" the order is its child a1, then its
       // callback, then its own texture; the root's callback comes after both of its subtrees.
       auto root = node::NewNode();
       auto a = Sprite("a");
       a->AddChild(Sprite("a1"));
       NoteOnDraw(*a, "a:cb");
       root->AddChild(a);
       root->AddChild(Sprite("b"));
       NoteOnDraw(*root, "root:cb");
       return root;
     },
     {"a1", "a:cb", "a", "b", "root:cb"}},
    {"LowerZDrawsFirstAmongSiblings",
     [] {
       auto root = node::NewNode();
       root->AddChild(Sprite("a", 2));
       root->AddChild(Sprite("b", -1));
       root->AddChild(Sprite("c", 0));
       return root;
     },
     {"b", "c", "a"}},
    {"EqualZKeepsTreeOrder",
     [] {
       // The four sprites at z 1 tie and must stay as added. z0 is added last but has the lowest
       // z, so it moves to the front without disturbing them.
       auto root = node::NewNode();
       for (const char* label : {"a", "b", "c", "d"}) {
         root->AddChild(Sprite(label, 1));
       }
       root->AddChild(Sprite("z0"));
       return root;
     },
     {"z0", "a", "b", "c", "d"}},
    {"ZIsAbsoluteNotAddedToTheParents",
     [] {
       auto root = node::NewNode();
       auto parent = Sprite("parent", 5);
       parent->AddChild(Sprite("child", 1));  // 1, not 6: below a sibling at 3
       root->AddChild(parent);
       root->AddChild(Sprite("sibling", 3));
       return root;
     },
     {"child", "sibling", "parent"}},
    {"ChildWithHigherZDrawsAboveItsParent",
     [] {
       auto root = node::NewNode();
       auto parent = Sprite("parent");
       parent->AddChild(Sprite("child", 1));
       root->AddChild(parent);
       return root;
     },
     {"parent", "child"}},
    {"PlainNodeCallbacksDrawAtTheNearestPositionedAncestorsZ",
     [] {
       // A plain node has no ZIndex. "plain" sits under the holder and draws at 4, ahead of the
       // holder's texture because children come first on a tie. The root has no positioned
       // ancestor, so its callback draws at 0, below "mid" at 2.
       auto root = node::NewNode();
       auto holder = Sprite("holder", 4);
       auto plain = node::NewNode();
       NoteOnDraw(*plain, "plain:cb");
       holder->AddChild(plain);
       root->AddChild(holder);
       root->AddChild(Sprite("mid", 2));
       NoteOnDraw(*root, "root:cb");
       return root;
     },
     {"root:cb", "mid", "plain:cb", "holder"}},
    {"ScreenLayerDrawsAboveTheWorldInScreenSpace",
     [] {
       auto root = node::NewNode();
       auto hud = node::NewScreenLayer();
       hud->AddChild(Sprite("hud", -50));  // z counts only within its layer
       NoteOnDraw(*hud, "hud:cb");
       root->AddChild(hud);
       root->AddChild(Sprite("world", 99));
       return root;
     },
     {"world", "*hud", "*hud:cb"}},
    {"LayersInAscendingNumberNegativeBelowTheWorld",
     [] {
       // The three layers are added out of order. "mid" keeps the Layer a new screen layer starts
       // with, which must fall above the world and below 3. The world sprite, added last, still
       // draws second.
       auto root = node::NewNode();
       auto top = node::NewScreenLayer();
       top->Layer = 3;
       top->AddChild(Sprite("top"));
       auto low = node::NewScreenLayer();
       low->Layer = -1;
       low->AddChild(Sprite("back"));
       auto mid = node::NewScreenLayer();
       mid->AddChild(Sprite("mid"));
       root->AddChild(top);
       root->AddChild(low);
       root->AddChild(mid);
       root->AddChild(Sprite("world"));
       return root;
     },
     {"*back", "world", "*mid", "*top"}},
    {"ALayerInsideALayerIsALayerOfItsOwn",
     [] {
       // Layer numbers are absolute as well: the inner layer sorts by its own 1, below the outer
       // layer's 2, though it is the outer layer's child.
       auto root = node::NewNode();
       auto outer = node::NewScreenLayer();
       outer->Layer = 2;
       auto inner = node::NewScreenLayer();
       inner->Layer = 1;
       inner->AddChild(Sprite("inner"));
       outer->AddChild(inner);
       outer->AddChild(Sprite("outer"));
       root->AddChild(outer);
       return root;
     },
     {"*inner", "*outer"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DrawOrderTable, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& testCase) {
                           // Googletest accepts only letters, digits and underscores in these
                           // names and needs them to be unique within the suite, which binds the
                           // name column of the table.
                           return std::string(testCase.param.name);
                         });

// ---------------------------------------------------------------------------
// The property: whatever the tree, the drawn order is tree order (children,
// then a node's callbacks, then a sprite's texture) stably sorted by
// (layer, ZIndex), each draw in the space of its layer.

struct Expected {
  // World draws are modelled as layer 0, so a screen layer numbered 0 shares the world's place in
  // the sort and is told apart only by the mark.
  int layer;
  // The z the draw sorts by, which for a plain node's callback is the inherited one, not a value
  // of its own.
  int z;
  std::string label;  // already marked "*" when in screen space
};

// Builds a random tree under `parent` and lists, in tree order, what it
// should draw.
void Grow(std::mt19937& rng, node::Node& parent, int depth, int layer, bool screen, int inherited,
          std::vector<Expected>& model, int& counter) {
  // Each node gets 0 to 4 children until depth reaches 0, which ends the recursion.
  const int children = depth == 0 ? 0 : static_cast<int>(rng() % 5);
  for (int k = 0; k < children; ++k) {
    // The counter is shared by the whole tree, so no two nodes have the same name and a mismatch
    // in the log points at one node.
    const std::string name = "n" + std::to_string(counter++);
    // Out of ten: 0 to 4 make a sprite, 5 and 6 a plain node, 7 a screen layer, 8 and 9 a
    // positioned node without a texture. Kind 0 forces the sprite's z to 0, which gives more ties.
    const int kind = static_cast<int>(rng() % 10);
    // Seven values, -3 to 3, for trees that may hold many more nodes, so equal keys are common and
    // the stability of the sort is really tested.
    const int z = static_cast<int>(rng() % 7) - 3;
    const std::string mark = screen ? "*" : "";
    if (kind < 5) {
      auto sprite = Sprite(name, kind == 0 ? 0 : z);
      const int spriteZ = sprite->ZIndex;
      const bool callback = rng() % 3 == 0;
      parent.AddChild(sprite);
      // The recursion comes before this node's own entries, because the model must list children,
      // then the callback, then the texture. Pushing first would put parents ahead of their
      // children on ties.
      Grow(rng, *sprite, depth - 1, layer, screen, spriteZ, model, counter);
      if (callback) {
        NoteOnDraw(*sprite, name + ":cb");
        model.push_back({layer, spriteZ, mark + name + ":cb"});
      }
      model.push_back({layer, spriteZ, mark + name});
    } else if (kind < 7) {
      auto plain = node::NewNode();
      plain->Name = name;
      parent.AddChild(plain);
      // A plain node passes on the z it was given, so a sprite's or positioned node's z reaches
      // callbacks through several plain nodes in a row.
      Grow(rng, *plain, depth - 1, layer, screen, inherited, model, counter);
      NoteOnDraw(*plain, name + ":cb");
      model.push_back({layer, inherited, mark + name + ":cb"});
    } else if (kind < 8) {
      auto layerNode = node::NewScreenLayer();
      layerNode->Layer = static_cast<int>(rng() % 5) - 2;
      parent.AddChild(layerNode);
      // A layer starts afresh: its own number replaces the enclosing one, everything below is in
      // screen space, and the inherited z goes back to 0. A layer under a sprite at z 3 still
      // gives its plain nodes 0.
      Grow(rng, *layerNode, depth - 1, layerNode->Layer, true, 0, model, counter);
      NoteOnDraw(*layerNode, name + ":cb");
      // The mark is written out here instead of using `mark`, which describes the parent's space:
      // a layer directly in the world has an empty `mark` but draws its own callback in screen
      // space.
      model.push_back({layerNode->Layer, 0, "*" + name + ":cb"});
    } else {
      auto positioned = node::NewNode2D();
      positioned->ZIndex = z;
      parent.AddChild(positioned);
      Grow(rng, *positioned, depth - 1, layer, screen, z, model, counter);
      NoteOnDraw(*positioned, name + ":cb");
      model.push_back({layer, z, mark + name + ":cb"});
    }
  }
}

TEST(DrawOrderProperty, DrawnOrderIsAStableSortOfTreeOrderByLayerThenZIndex) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    // One generator per seed, so a failing seed can be run alone and builds the same tree.
    std::mt19937 rng(seed);
    auto root = node::NewNode();
    std::vector<Expected> model;
    int counter = 0;
    Grow(rng, *root, 5, 0, false, 0, model, counter);
    // Only layer and z are compared. Entries with both equal count as equivalent, and stable_sort
    // then leaves them in the tree order Grow listed them in.
    std::stable_sort(model.begin(), model.end(), [](const Expected& a, const Expected& b) {
      return a.layer != b.layer ? a.layer < b.layer : a.z < b.z;
    });
    Log want;
    for (const Expected& e : model) {
      want.push_back(e.label);
    }
    // Twice: the second pass reuses the buffers the first one grew.
    ASSERT_EQ(DrawLog(*root), want) << "seed " << seed;
    ASSERT_EQ(DrawLog(*root), want) << "seed " << seed << ", second pass";
  }
}

// ---------------------------------------------------------------------------
// The sorted pass against callbacks that change the tree under it.

TEST(SortedDrawPass, ANodeFreedByAnEarlierDrawIsSkippedAndSoIsItsSubtree) {
  auto root = node::NewNode();
  auto late = Sprite("late", 5);
  auto lateParent = Sprite("lateParent", 6);
  // Only the parent is freed, never this child itself. At z 7 it has its own place in the draw
  // order, so skipping it requires the pass to look at an item's ancestors too.
  lateParent->AddChild(Sprite("lateChild", 7));
  // A weak pointer, so that watching the sprite does not keep it alive.
  std::weak_ptr<node::Sprite2D> watch = late;
  // The first in draw order, last in tree order: frees what comes after it.
  auto killer = Sprite("killer", -1);
  NoteOnDraw(*killer, "killer:cb");
  // Added beside the noting callback, and both run in each pass. It captures the two locals by
  // reference so that it can drop the test's own holds and, in the second pass, see that they are
  // gone.
  killer->OnDraw2D([&late, &lateParent](rendering::Renderer2D&) {
    if (!late) {
      return core::NoError();  // the second pass: done already
    }
    EXPECT_FALSE(late->Free());
    EXPECT_FALSE(lateParent->Free());
    late.reset();  // the tree's hold was the last besides ours
    lateParent.reset();
    return core::NoError();
  });
  root->AddChild(late);
  root->AddChild(lateParent);
  // Shares z 5 with the freed sprite, so it shows that the neighbour with the same key is still
  // drawn.
  root->AddChild(Sprite("stays", 5));
  root->AddChild(killer);
  EXPECT_EQ(DrawLog(*root), (Log{"killer:cb", "killer", "stays"}));
  EXPECT_TRUE(watch.expired()) << "released once the pass ended";
  EXPECT_EQ(DrawLog(*root), (Log{"killer:cb", "killer", "stays"}));
}

TEST(SortedDrawPass, ACallbackDroppingTheLastHoldOnTheTopNodeIsSafe) {
  auto root = node::NewNode();
  auto layer = node::NewScreenLayer();
  layer->AddChild(Sprite("hud"));
  root->AddChild(layer);
  auto first = Sprite("first", -1);
  // The callback clears the test's own variable. From then on the test has no hold on the top
  // node, and the pass has to keep it alive until it has drawn the layer that follows.
  std::shared_ptr<node::Node>* holder = &root;
  first->OnDraw2D([holder](rendering::Renderer2D&) {
    holder->reset();
    return core::NoError();
  });
  root->AddChild(first);
  // Draw is called through a raw pointer because `root` is null by the time the call returns.
  node::Node* raw = root.get();
  LogRenderer renderer;
  EXPECT_FALSE(raw->Draw(renderer));
  EXPECT_EQ(renderer.log, (Log{"first", "*hud"}));
  EXPECT_FALSE(renderer.screen);
}

TEST(SortedDrawPass, TheFirstErrorInDrawOrderStopsThePassInWorldSpace) {
  auto root = node::NewNode();
  auto hud = node::NewScreenLayer();
  hud->AddChild(Sprite("hudA"));
  hud->AddChild(Sprite("hudB"));
  root->AddChild(hud);
  root->AddChild(Sprite("world", 1));
  LogRenderer renderer;
  // The world sprite draws first, then hudA fails. hudA is in the log because the renderer logs
  // before failing; hudB is missing because the pass stopped there.
  renderer.failAt = "*hudA";
  const core::Error err = root->Draw(renderer);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed at *hudA");
  EXPECT_EQ(renderer.log, (Log{"world", "*hudA"}));
  EXPECT_FALSE(renderer.screen) << "put back to world space on the way out";
}

TEST(SortedDrawPass, AThrowingCallbackLeavesTheTreeAndRendererAsAnErrorWould) {
  auto root = node::NewNode();
  auto hud = node::NewScreenLayer();
  auto gone = Sprite("gone", 3);
  std::weak_ptr<node::Sprite2D> watch = gone;
  hud->AddChild(Sprite("hud"));
  auto thrower = node::NewNode();
  // The body only throws, so the return type must be spelled out; it would otherwise be deduced as
  // void. The freed sprite is in the world and was drawn before this callback runs, so what is
  // tested is its release, not its skipping.
  thrower->OnDraw2D([&gone](rendering::Renderer2D&) -> core::Error {
    EXPECT_FALSE(gone->Free());
    gone.reset();
    throw std::runtime_error("boom");
  });
  hud->AddChild(thrower);
  root->AddChild(hud);
  root->AddChild(gone);
  LogRenderer renderer;
  EXPECT_THROW(static_cast<void>(root->Draw(renderer)), std::runtime_error);
  EXPECT_FALSE(renderer.screen);
  EXPECT_TRUE(watch.expired()) << "the walks the pass held were ended on the way out";
  thrower->OnDraw2D(nullptr);
  // Only the layer is left: the removal made before the throw stands.
  EXPECT_EQ(root->GetChildCount(), 1U);
}

TEST(SortedDrawPass, ZIndexChangedDuringThePassCountsFromTheNext) {
  auto root = node::NewNode();
  auto a = Sprite("a", 1);
  auto b = Sprite("b", 2);
  // In the first pass b was collected at z 2 and stays after a, although a's callback sets it to 0
  // before b's turn. The second pass collects b at 0 and draws it before a at 1.
  a->OnDraw2D([&b](rendering::Renderer2D&) {
    b->ZIndex = 0;
    return core::NoError();
  });
  root->AddChild(b);
  root->AddChild(a);
  EXPECT_EQ(DrawLog(*root), (Log{"a", "b"}));
  EXPECT_EQ(DrawLog(*root), (Log{"b", "a"}));
}

TEST(SortedDrawPass, ADrawCallbackMayRunAPassOfItsOwn) {
  // The nested pass uses the buffers above the outer pass's and gives them back.
  auto root = node::NewNode();
  // Not part of the root's tree, so its sprites can reach the log only through the nested pass.
  auto side = node::NewNode();
  side->AddChild(Sprite("s2", 2));
  side->AddChild(Sprite("s1", 1));
  auto caller = Sprite("caller", 1);
  // The nested pass sorts on its own, s1 before s2, and runs wholly inside the caller's callback,
  // so both come before the caller's texture. The outer pass must then go on to "last" with its
  // own order intact.
  caller->OnDraw2D([&side](rendering::Renderer2D& renderer) { return side->Draw(renderer); });
  root->AddChild(Sprite("last", 9));
  root->AddChild(caller);
  root->AddChild(Sprite("first", -9));
  EXPECT_EQ(DrawLog(*root), (Log{"first", "s1", "s2", "caller", "last"}));
}

TEST(SortedDrawPass, AScreenLayerNeedsARendererThatCanDrawInScreenSpace) {
  auto root = node::NewNode();
  auto hud = node::NewScreenLayer();
  hud->AddChild(Sprite("hud"));
  root->AddChild(Sprite("world"));
  root->AddChild(hud);
  testing_support::RecordingRenderer renderer;  // has no screen space
  const core::Error err = root->Draw(renderer);
  ASSERT_TRUE(err);
  // The failed switch stops the pass as a failed draw does, and its message reaches the caller of
  // Draw.
  EXPECT_EQ(err.Message(), "This renderer cannot draw in screen space");
  EXPECT_EQ(renderer.draws.size(), 1U) << "the world was drawn, the layer was not";
}

TEST(SortedDrawPass, ATreeWithoutZOrLayersNeverSwitchesSpace) {
  auto root = node::NewNode();
  root->AddChild(Sprite("a"));
  testing_support::RecordingRenderer renderer;  // would fail any switch
  EXPECT_FALSE(root->Draw(renderer));
  EXPECT_EQ(renderer.draws.size(), 1U);
}

TEST(SortedDrawPass, DeepTreesSortWithoutTheCallStack) {
  // Plain nodes between the sprites keep each sprite's position one step away.
  auto root = node::NewNode();
  // A raw pointer moves down the chain; each node is held by its parent's child list, so it stays
  // valid after the local shared pointers go.
  node::Node* at = root.get();
  constexpr int kSprites = 100000;
  std::shared_ptr<node::Sprite2D> deepest;
  for (int i = 0; i < kSprites; ++i) {
    auto gap = node::NewNode();
    // Even steps get 1 and odd steps 0, so the draw order differs from tree order and the pass has
    // to sort. The last step, 99999, is odd, so "deepest" is at z 0.
    auto next = Sprite(i == kSprites - 1 ? "deepest" : "d", i % 2 == 0 ? 1 : 0);
    gap->AddChild(next);
    at->AddChild(gap);
    at = next.get();
    deepest = next;
  }
  // A removal makes the pass check the remaining items' chains of lists.
  auto killer = Sprite("killer", -1);
  // Captured by value, so the callback keeps the sprite alive after Free: it must be left out for
  // having left the tree, not for having been destroyed.
  killer->OnDraw2D([deepest](rendering::Renderer2D&) { return deepest->Free(); });
  root->AddChild(killer);
  LogRenderer renderer;
  ASSERT_FALSE(root->Draw(renderer));
  EXPECT_EQ(renderer.log.size(), static_cast<std::size_t>(kSprites));  // killer in, deepest out
  EXPECT_EQ(renderer.log.front(), "killer");
  EXPECT_EQ(std::count(renderer.log.begin(), renderer.log.end(), "deepest"), 0);
}

// ---------------------------------------------------------------------------
// The sort against wide and odd spreads of keys: each table row is a rule
// for drawing ZIndex values; 3000 sprites in one list (some under screen
// layers) must come out as a stable sort of tree order by (layer, ZIndex).

struct SpreadCase {
  const char* name;
  // Draws from the test's generator, so the values are the same on each run.
  std::function<int(std::mt19937&)> z;
  bool layers;
};

const SpreadCase kSpreadCases[] = {
    {"OneRound", [](std::mt19937& rng) { return static_cast<int>(rng() % 2001) - 1000; }, false},
    {"TwoValues", [](std::mt19937& rng) { return rng() % 2 == 0 ? -1 : 1; }, false},
    // Every low digit the same: the rounds for it change nothing.
    {"LowDigitConstant",
     [](std::mt19937& rng) { return (static_cast<int>(rng() % 64) - 32) * 2048; }, false},
    {"MiddleDigitConstant",
     [](std::mt19937& rng) {
       // 2048 is 2 to the 11th: bits 0 to 10 vary, and 0 to 3 shifted by 22 varies bits 22 and 23.
       // Bits 11 to 21 stay 0, so only the middle of the key is constant.
       return static_cast<int>(rng() % 2048) + (static_cast<int>(rng() % 4) << 22);
     },
     false},
    {"Wide", [](std::mt19937& rng) { return static_cast<int>(rng() % 2000001) - 1000000; }, false},
    {"Extremes",
     [](std::mt19937& rng) {
       // Both ends of the int range, where comparing keys by subtraction would overflow. With 3000
       // sprites and seven values there are many ties too.
       const int pick[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX - 1, INT32_MAX};
       return pick[rng() % 7];
     },
     false},
    {"AnyInt", [](std::mt19937& rng) { return static_cast<int>(rng()); }, false},
    {"LayersAndAnyInt", [](std::mt19937& rng) { return static_cast<int>(rng()); }, true},
    {"LayersAndOneRound", [](std::mt19937& rng) { return static_cast<int>(rng() % 11) - 5; }, true},
};

class SortSpreadTest : public testing::TestWithParam<SpreadCase> {};

TEST_P(SortSpreadTest, DrawsAStableSortByLayerThenZIndex) {
  const SpreadCase& c = GetParam();
  std::mt19937 rng(7);
  auto root = node::NewNode();
  std::vector<Expected> model;
  std::vector<std::shared_ptr<node::ScreenLayer>> layers;
  if (c.layers) {
    // Listed out of numeric order, so the order in the tree and the order by layer differ.
    for (const int layer : {2, -3, 1}) {
      layers.push_back(node::NewScreenLayer());
      layers.back()->Layer = layer;
      root->AddChild(layers.back());
    }
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "s" + std::to_string(i);
    const int z = c.z(rng);
    auto sprite = Sprite(name, z);
    // With three layers this gives 0 to 3, where 3 means directly under the root. Without layers
    // it is 0, which is not below a size of 0, so the sprite goes to the root and no random number
    // is used.
    const std::size_t under = c.layers ? rng() % (layers.size() + 1) : layers.size();
    if (under < layers.size()) {
      layers[under]->AddChild(sprite);
      model.push_back({layers[under]->Layer, z, "*" + name});
    } else {
      root->AddChild(sprite);
      model.push_back({0, z, name});
    }
  }
  // Tree order: the layers' subtrees come where the layers are listed.
  std::vector<Expected> inTreeOrder;
  // The model was filled in creation order, with layers mixed. This gathers each layer's sprites
  // in turn; matching by number works because the three numbers differ, and names start with "s",
  // so a leading "*" can only be the mark.
  for (const auto& layer : layers) {
    for (const Expected& e : model) {
      if (e.label[0] == '*' && e.layer == layer->Layer) {
        inTreeOrder.push_back(e);
      }
    }
  }
  // World sprites go last because the layers were added to the root before any sprite.
  for (const Expected& e : model) {
    if (e.label[0] != '*') {
      inTreeOrder.push_back(e);
    }
  }
  std::stable_sort(inTreeOrder.begin(), inTreeOrder.end(),
                   [](const Expected& a, const Expected& b) {
                     return a.layer != b.layer ? a.layer < b.layer : a.z < b.z;
                   });
  Log want;
  for (const Expected& e : inTreeOrder) {
    want.push_back(e.label);
  }
  ASSERT_EQ(DrawLog(*root), want);
  ASSERT_EQ(DrawLog(*root), want) << "second pass, buffers reused";
}

INSTANTIATE_TEST_SUITE_P(Spreads, SortSpreadTest, testing::ValuesIn(kSpreadCases),
                         [](const testing::TestParamInfo<SpreadCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// ---------------------------------------------------------------------------
// A sprite's draw is worked out when the sorted pass collects it; whatever
// runs before it in draw order (a callback, a kind's own Draw) may change it,
// and then it draws as it is when its turn comes.

// Logs "label x,y r" for a plain copy and "full label" for the full draw.
class PlacementRenderer final : public rendering::Renderer2D {
 public:
  void Destroy() override {}
  core::Error Draw() override { return core::NoError(); }
  core::Error DrawTexture2D(const rendering::DrawTexture2DInput& input) override {
    // Positions and rotation are cut to whole numbers, so the cases must use whole values for the
    // log to show them exactly.
    log.push_back(static_cast<FakeTexture*>(input.Texture)->Label() + " " +
                  std::to_string(static_cast<int>(input.Position.X)) + "," +
                  std::to_string(static_cast<int>(input.Position.Y)) + " " +
                  std::to_string(static_cast<int>(input.Rotation)));
    return core::NoError();
  }
  core::Error DrawTexture2DEx(const rendering::DrawTexture2DExInput& input) override {
    log.push_back("full " + static_cast<FakeTexture*>(input.Texture)->Label());
    return core::NoError();
  }
  core::Error SetCamera(std::shared_ptr<rendering::Camera2D> /*camera*/) override {
    return core::NoError();
  }
  core::Error Update() override { return core::NoError(); }
  std::vector<std::string> log;
};

// A kind made elsewhere: its own Draw runs the given change.
class Meddler final : public node::Node2D {
 public:
  // Must be set before the node is drawn, since calling an empty std::function throws.
  std::function<void()> change;
  // Logs and draws nothing, so this node's turn shows only in what the change did to the sprite
  // after it.
  core::Error Draw(rendering::Renderer2D& /*renderer*/) override {
    change();
    return core::NoError();
  }
};

struct ChangeCase {
  const char* name;
  std::function<void(node::Sprite2D&)> change;
  Log want;  // "early" draws at 1,1 first, then the changed sprite
};

// The late sprite starts at 2,2 with rotation 5, and each row alters at most one thing, so the
// other numbers must come out unchanged. A dropped texture leaves no entry, and an alpha of 128
// takes the full draw instead of the plain copy.
const ChangeCase kChangeCases[] = {
    {"Moved",
     [](node::Sprite2D& s) {
       s.Position = {30, 40};
     },
     {"early 1,1 0", "late 30,40 5"}},
    {"Turned", [](node::Sprite2D& s) { s.Rotation = 90; }, {"early 1,1 0", "late 2,2 90"}},
    {"Retextured",
     [](node::Sprite2D& s) { s.SetTexture(std::make_shared<FakeTexture>(4, 4, "other")); },
     {"early 1,1 0", "other 2,2 5"}},
    {"TextureDropped", [](node::Sprite2D& s) { s.SetTexture(nullptr); }, {"early 1,1 0"}},
    {"Tinted", [](node::Sprite2D& s) { s.Tint.A = 128; }, {"early 1,1 0", "full late"}},
    {"Unchanged", [](node::Sprite2D&) {}, {"early 1,1 0", "late 2,2 5"}},
};

// Each change is run by two routes, true for a node's own Draw and false for a callback: six rows
// give twelve tests.
class ChangedBeforeItsTurnTest : public testing::TestWithParam<std::tuple<ChangeCase, bool>> {};

TEST_P(ChangedBeforeItsTurnTest, TheSpriteDrawsAsItIsWhenItsTurnComes) {
  const ChangeCase& c = std::get<0>(GetParam());
  const bool byOwnDraw = std::get<1>(GetParam());
  auto root = node::NewNode();
  auto early = Sprite("early", 1);
  early->Position = {1, 1};
  auto late = Sprite("late", 3);
  late->Position = {2, 2};
  late->Rotation = 5;
  node::Sprite2D* target = late.get();
  root->AddChild(late);  // before the changer in the tree, after it in draw order
  root->AddChild(early);
  if (byOwnDraw) {
    auto meddler = std::make_shared<Meddler>();
    meddler->change = [target, &c] { c.change(*target); };
    // Between the early sprite at 1 and the late one at 3: the change comes after the pass has
    // started drawing and before the target's turn.
    meddler->ZIndex = 2;
    root->AddChild(meddler);
  } else {
    auto changer = Sprite("changer", 2);
    changer->SetTexture(nullptr);  // only its callback draws
    changer->OnDraw2D([target, &c](rendering::Renderer2D&) {
      c.change(*target);
      return core::NoError();
    });
    root->AddChild(changer);
  }
  PlacementRenderer renderer;
  ASSERT_FALSE(root->Draw(renderer));
  EXPECT_EQ(renderer.log, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedBeforeItsTurnTest,
    testing::Combine(testing::ValuesIn(kChangeCases), testing::Bool()),
    [](const testing::TestParamInfo<ChangedBeforeItsTurnTest::ParamType>& testCase) {
      // The suffix is needed for unique names, since each change appears once per route:
      // "MovedByOwnDraw" and "MovedByCallback".
      return std::string(std::get<0>(testCase.param).name) +
             (std::get<1>(testCase.param) ? "ByOwnDraw" : "ByCallback");
    });

}  // namespace
