// The update and draw passes: order, errors, callbacks that change the tree
// while a pass walks it, throws out of callbacks, and the built-in and user
// kinds each walk runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/log.hpp"
#include "sapling/core/rect2d.hpp"
#include "sapling/core/vector2.hpp"
#include "sapling/node/camera2d.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "sapling/rendering/standard_camera2d.hpp"
#include "support/core_printers.hpp"
#include "support/counting_new.hpp"
#include "support/recording_renderer.hpp"
#include "support/tree_helpers.hpp"

namespace {

using sapling::core::Error;
using sapling::core::NoError;
using sapling::node::ActiveProcessMode;
using sapling::node::DefaultProcessMode;
using sapling::node::NewNode;
using sapling::node::NewNode2D;
using sapling::node::Node;
using sapling::node::PausedProcessMode;
using sapling::node::ProcessMode;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::BuildChain;
using testing_support::CountingNode;
using testing_support::DeepTreeDepth;
using testing_support::MakeNamed;
using testing_support::MakeNode2D;
using testing_support::RecordingRenderer;
using testing_support::SecondsFor;
using testing_support::Trace;
using testing_support::TrackedNode;

using Counted = CountingNode<Node>;

// ---------------------------------------------------------------------------
// Both passes: order, errors, callbacks registered mid-walk.

enum class Pass { kUpdate, kDraw };

// Runs the same scenarios through the update pass (update callbacks) and the
// draw pass (draw callbacks), which walk the tree the same way.
class PassTest : public testing::TestWithParam<Pass> {
 protected:
  bool IsUpdate() const { return GetParam() == Pass::kUpdate; }

  // Registers `callback` for the pass under test.
  void On(Node& node, std::function<Error()> callback) {
    if (!callback) {
      // Passed on as null, not wrapped, so the node sees the null itself.
      if (IsUpdate()) {
        node.OnUpdate(nullptr);
      } else {
        node.OnDraw2D(nullptr);
      }
      return;
    }
    if (IsUpdate()) {
      node.OnUpdate(std::move(callback));
    } else {
      node.OnDraw2D(
          [callback = std::move(callback)](sapling::rendering::Renderer2D&) { return callback(); });
    }
  }
  void Record(Node& node, const std::string& label) { On(node, trace.Step(label)); }

  [[nodiscard]] Error Run(Node& node) { return IsUpdate() ? node.Update() : node.Draw(renderer); }
  int Visits(const Counted& node) const { return IsUpdate() ? node.updates : node.draws; }

  // Runs a pass that must succeed and returns the labels it recorded.
  std::vector<std::string> RunOk(Node& node) {
    trace.calls.clear();
    const Error err = Run(node);
    EXPECT_FALSE(err.IsError()) << err.Message();
    return trace.calls;
  }

  RecordingRenderer renderer;
  Trace trace;
};

INSTANTIATE_TEST_SUITE_P(Passes, PassTest, testing::Values(Pass::kUpdate, Pass::kDraw),
                         [](const testing::TestParamInfo<Pass>& testCase) {
                           return testCase.param == Pass::kUpdate ? "Update" : "Draw";
                         });

TEST_P(PassTest, ChildrenRunBeforeTheirParentInAttachmentOrder) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto a1 = MakeNamed("a1");
  const auto a2 = MakeNamed("a2");
  const auto b = MakeNamed("b");
  root->AddChild(a);
  a->AddChild(a1);
  a->AddChild(a2);
  root->AddChild(b);
  // Registered top-down and in mixed order, so only the pass can sort them.
  for (const auto& n : {root, b, a, a2, a1}) {
    Record(*n, n->Name + ".1");
    Record(*n, n->Name + ".2");
  }

  EXPECT_THAT(RunOk(*root), ElementsAre("a1.1", "a1.2", "a2.1", "a2.2", "a.1", "a.2", "b.1", "b.2",
                                        "root.1", "root.2"));
}

TEST_P(PassTest, FailingChildStopsLaterSiblingsAndTheParent) {
  const auto root = MakeNamed<Counted>("root");
  const auto before = MakeNamed<Counted>("before");
  const auto failing = MakeNamed<Counted>("failing");
  const auto after = MakeNamed<Counted>("after");
  root->AddChild(before);
  root->AddChild(failing);
  root->AddChild(after);
  Record(*before, "before");
  Record(*failing, "failing.0");
  On(*failing, trace.Fail("failing.1", "failing broke"));
  Record(*failing, "failing.2");
  Record(*after, "after");
  Record(*root, "root");

  const Error err = Run(*root);
  ASSERT_TRUE(err.IsError());
  EXPECT_EQ(err.Message(), "failing broke");
  // The earlier sibling keeps its effect; nothing after the failure runs.
  EXPECT_THAT(trace.calls, ElementsAre("before", "failing.0", "failing.1"));
  EXPECT_EQ(Visits(*after), 0);
}

TEST_P(PassTest, DeepErrorComesBackUnchanged) {
  const auto root = MakeNamed("root");
  const auto mid = MakeNamed("mid");
  const auto leaf = MakeNamed("leaf");
  root->AddChild(mid);
  mid->AddChild(leaf);
  On(*leaf, [] { return Error("Node(leaf) exploded: 42"); });
  Record(*mid, "mid");
  Record(*root, "root");

  const Error err = Run(*root);
  EXPECT_EQ(err.Message(), "Node(leaf) exploded: 42");
  EXPECT_THAT(trace.calls, IsEmpty());
  // Nothing is rolled back or remembered: the next pass fails the same way.
  EXPECT_EQ(Run(*root).Message(), "Node(leaf) exploded: 42");
}

TEST_P(PassTest, CallbackRegisteredDuringTheWalkRunsFromTheNextWalk) {
  const auto root = MakeNamed("root");
  const auto mid = MakeNamed("mid");
  const auto leaf = MakeNamed("leaf");
  root->AddChild(mid);
  mid->AddChild(leaf);
  bool leafRegistered = false;
  On(*leaf, [&] {
    trace.calls.push_back("leaf");
    if (!leafRegistered) {
      leafRegistered = true;
      // On its own node, mid-walk: waits for the next walk.
      Record(*leaf, "leaf.late");
      // On the parent, whose own walk has not begun: runs in this pass.
      Record(*mid, "mid.fromLeaf");
    }
    return NoError();
  });
  bool midRegistered = false;
  On(*mid, [&] {
    trace.calls.push_back("mid");
    if (!midRegistered) {
      midRegistered = true;
      Record(*mid, "mid.late");
    }
    return NoError();
  });
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("leaf", "mid", "mid.fromLeaf", "root"));
  EXPECT_THAT(RunOk(*root),
              ElementsAre("leaf", "leaf.late", "mid", "mid.fromLeaf", "mid.late", "root"));
}

TEST_P(PassTest, NullCallbacksAreIgnored) {
  const auto root = MakeNamed("root");
  On(*root, nullptr);
  root->OnUpdate(nullptr);
  root->OnDraw2D(nullptr);
  Record(*root, "root");
  EXPECT_THAT(RunOk(*root), ElementsAre("root"));
}

// ---------------------------------------------------------------------------
// Callbacks that change the tree during a pass. A child freed during a pass
// is not visited later in it; a child added during a pass is first visited in
// the next one.

TEST_P(PassTest, NodeFreeingItselfKeepsTheRestOfThePass) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto x = MakeNamed("x");
  const auto c = MakeNamed("c");
  for (const auto& n : {a, x, c}) {
    root->AddChild(n);
  }
  Record(*a, "a");
  On(*x, [&] {
    trace.calls.push_back("x");
    return x->Free();
  });
  Record(*c, "c");
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("a", "x", "c", "root"));
  EXPECT_EQ(x->GetParent(), nullptr);
  ASSERT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(root->GetChild(1), c);
  EXPECT_THAT(RunOk(*root), ElementsAre("a", "c", "root"));
}

TEST_P(PassTest, SiblingFreedLaterInTheListIsNotVisited) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  const auto c = MakeNamed<Counted>("c");
  const auto d = MakeNamed("d");
  for (const std::shared_ptr<Node>& n : {a, b, std::shared_ptr<Node>(c), d}) {
    root->AddChild(n);
  }
  std::size_t countSeen = 0;
  std::vector<std::shared_ptr<sapling::node::INode>> childrenSeen;
  On(*a, [&] {
    trace.calls.push_back("a");
    Error err = c->Free();
    countSeen = root->GetChildCount();
    for (std::size_t i = 0; i < 4; ++i) {
      childrenSeen.push_back(root->GetChild(i));
    }
    return err;
  });
  Record(*b, "b");
  Record(*c, "c");
  Record(*d, "d");
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("a", "b", "d", "root"));
  EXPECT_EQ(Visits(*c), 0);
  // Already gone from the list's accessors while the walk is still going.
  EXPECT_EQ(countSeen, 3u);
  EXPECT_THAT(childrenSeen, ElementsAre(a, b, d, nullptr));
  EXPECT_EQ(c->GetParent(), nullptr);
  EXPECT_THAT(RunOk(*root), ElementsAre("a", "b", "d", "root"));
}

TEST_P(PassTest, WideListWithManySiblingsFreedAhead) {
  // Wide enough that the walk is well past its first entries when it meets
  // the freed ones.
  constexpr int kChildren = 48;
  const auto root = MakeNamed("root");
  std::vector<std::shared_ptr<Node>> kids;
  for (int i = 0; i < kChildren; ++i) {
    kids.push_back(MakeNamed(std::to_string(i)));
    root->AddChild(kids.back());
    Record(*kids.back(), kids.back()->Name);
  }
  bool freed = false;
  On(*kids[0], [&] {
    if (!freed) {
      freed = true;
      for (int i = 1; i < kChildren; i += 2) {
        if (Error err = kids[static_cast<std::size_t>(i)]->Free()) {
          return err;
        }
      }
    }
    return NoError();
  });

  std::vector<std::string> evens;
  for (int i = 0; i < kChildren; i += 2) {
    evens.push_back(std::to_string(i));
  }
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(RunOk(*root), evens) << "pass " << pass;
  }
  ASSERT_EQ(root->GetChildCount(), static_cast<std::size_t>(kChildren / 2));
  EXPECT_EQ(root->GetChild(1), kids[2]);
}

TEST_P(PassTest, SiblingFreedEarlierInTheListIsGoneFromTheNextPass) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  const auto c = MakeNamed("c");
  for (const auto& n : {a, b, c}) {
    root->AddChild(n);
  }
  Record(*a, "a");
  Record(*b, "b");
  On(*c, [&] {
    trace.calls.push_back("c");
    return a->Free();
  });
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("a", "b", "c", "root"));
  ASSERT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(root->GetChild(0), b);
  EXPECT_EQ(root->GetChild(1), c);
  EXPECT_THAT(RunOk(*root), ElementsAre("b", "c", "root"));
}

TEST_P(PassTest, ChildFreeingItsParent) {
  const auto root = MakeNamed("root");
  const auto parent = MakeNamed("parent");
  const auto x = MakeNamed("x");
  const auto q = MakeNamed("q");
  root->AddChild(parent);
  parent->AddChild(x);
  root->AddChild(q);
  On(*x, [&] {
    trace.calls.push_back("x");
    return parent->Free();
  });
  Record(*parent, "parent");
  Record(*q, "q");
  Record(*root, "root");

  // Whether the parent's own callbacks still run this pass is left open; the
  // rest of the pass must go on.
  EXPECT_THAT(RunOk(*root), testing::AnyOf(ElementsAre("x", "parent", "q", "root"),
                                           ElementsAre("x", "q", "root")));
  EXPECT_EQ(parent->GetParent(), nullptr);
  EXPECT_EQ(x->GetParent(), parent.get());
  EXPECT_EQ(parent->GetChildCount(), 1u);
  EXPECT_THAT(RunOk(*root), ElementsAre("q", "root"));
}

TEST_P(PassTest, ParentHeldOnlyByTheTreeIsReleasedAfterThePass) {
  const auto root = MakeNamed("root");
  const auto parentGone = std::make_shared<bool>(false);
  const auto childGone = std::make_shared<bool>(false);
  std::weak_ptr<Node> weakParent;
  std::weak_ptr<Node> weakChild;
  {
    auto parent = std::make_shared<TrackedNode<>>(parentGone);
    auto child = std::make_shared<TrackedNode<>>(childGone);
    parent->AddChild(child);
    root->AddChild(parent);
    weakParent = parent;
    weakChild = child;
    On(*child, [&, p = parent.get()] {
      Error err = p->Free();
      trace.calls.push_back(*parentGone ? "parent destroyed" : "parent alive");
      return err;
    });
  }
  const auto later = MakeNamed("later");
  root->AddChild(later);
  On(*later, [&] {
    trace.calls.push_back(*parentGone || *childGone ? "later sees destroyed" : "later sees alive");
    return NoError();
  });

  EXPECT_THAT(RunOk(*root), ElementsAre("parent alive", "later sees alive"));
  EXPECT_TRUE(weakParent.expired());
  EXPECT_TRUE(weakChild.expired());
  EXPECT_EQ(root->GetChildCount(), 1u);
}

TEST_P(PassTest, LastOwnerFreedFromItsOwnCallbackDiesAfterThePass) {
  const auto root = MakeNamed("root");
  const auto gone = std::make_shared<bool>(false);
  std::weak_ptr<Node> weak;
  {
    auto doomed = std::make_shared<TrackedNode<>>(gone);
    doomed->Name = "doomed";
    weak = doomed;
    root->AddChild(std::move(doomed));
  }
  ASSERT_FALSE(weak.expired());
  Node* const raw = weak.lock().get();
  On(*raw, [&, raw] {
    Error err = raw->Free();
    trace.calls.push_back(*gone ? "freed, destroyed" : "freed, alive");
    return err;
  });
  const auto sibling = MakeNamed("sibling");
  root->AddChild(sibling);
  On(*sibling, [&] {
    trace.calls.push_back(*gone ? "sibling: destroyed" : "sibling: alive");
    return NoError();
  });

  EXPECT_THAT(RunOk(*root), ElementsAre("freed, alive", "sibling: alive"));
  EXPECT_TRUE(*gone);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->GetChild(0), sibling);
}

TEST_P(PassTest, ChildAddedDuringThePassWaitsForTheNextPass) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  root->AddChild(a);
  root->AddChild(b);
  const auto added = MakeNamed("added");
  const auto nested = MakeNamed("nested");
  added->OnReady(trace.Step("added ready"));
  Record(*added, "added");
  Record(*nested, "nested");
  bool once = false;
  On(*a, [&] {
    trace.calls.push_back("a");
    if (!once) {
      once = true;
      root->AddChild(added);  // to the node whose children are being walked
      a->AddChild(nested);    // to the node being walked, after its children
    }
    return NoError();
  });
  Record(*b, "b");
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("a", "added ready", "b", "root"));
  EXPECT_EQ(root->GetChildCount(), 3u);
  EXPECT_THAT(RunOk(*root), ElementsAre("nested", "a", "b", "added", "root"));
}

TEST_P(PassTest, FreedNodeAddedBackIsVisitedOncePerPass) {
  const auto root = MakeNamed("root");
  const auto x = MakeNamed("x");
  const auto b = MakeNamed("b");
  root->AddChild(x);
  root->AddChild(b);
  x->OnReady(trace.Step("x ready"));
  bool once = false;
  On(*x, [&] {
    trace.calls.push_back("x");
    if (!once) {
      once = true;
      if (Error err = x->Free()) {
        return err;
      }
      root->AddChild(x);
    }
    return NoError();
  });
  Record(*b, "b");
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("x", "x ready", "b", "root"));
  ASSERT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(root->GetChild(0), b);
  EXPECT_EQ(root->GetChild(1), x);
  EXPECT_EQ(x->GetParent(), root.get());
  EXPECT_THAT(RunOk(*root), ElementsAre("b", "x", "root"));
  // And it can still be freed for good.
  ASSERT_FALSE(x->Free().IsError());
  EXPECT_THAT(RunOk(*root), ElementsAre("b", "root"));
}

TEST_P(PassTest, ReadyFreeingItsOwnTemporaryNodeDuringThePass) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  root->AddChild(a);
  const auto gone = std::make_shared<bool>(false);
  std::weak_ptr<Node> weak;
  bool once = false;
  On(*a, [&] {
    if (!once) {
      once = true;
      auto temp = std::make_shared<TrackedNode<>>(gone);
      weak = temp;
      temp->OnReady([raw = temp.get()] { return raw->Free(); });
      root->AddChild(std::move(temp));
      trace.calls.push_back(*gone ? "destroyed in ready" : "alive after ready");
    }
    return NoError();
  });

  EXPECT_THAT(RunOk(*root), ElementsAre("alive after ready"));
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(root->GetChildCount(), 1u);
}

// pass keeps it alive until it returns.

TEST_P(PassTest, SceneSwitchFromAChildsCallbackKeepsTheOldSceneUntilThePassReturns) {
  const auto gone = std::make_shared<bool>(false);
  std::shared_ptr<Node> current = std::make_shared<TrackedNode<>>(gone);
  current->Name = "scene1";
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  current->AddChild(a);
  current->AddChild(b);
  On(*a, [&] {
    current = MakeNamed("scene2");  // the only holder of scene1 lets go
    trace.calls.push_back(*gone ? "a: scene1 destroyed" : "a: scene1 alive");
    return NoError();
  });
  On(*b, [&] {
    trace.calls.push_back(*gone ? "b: scene1 destroyed" : "b: scene1 alive");
    return NoError();
  });
  On(*current, [&] {
    trace.calls.push_back(*gone ? "scene1: destroyed" : "scene1: alive");
    return NoError();
  });

  // The call is made on the raw object, as `current->Update()` does.
  Node* const scene1 = current.get();
  EXPECT_THAT(RunOk(*scene1), ElementsAre("a: scene1 alive", "b: scene1 alive", "scene1: alive"));
  EXPECT_TRUE(*gone);
  EXPECT_EQ(current->Name, "scene2");
}

TEST_P(PassTest, NodeDroppedByItsOwnFirstCallbackLivesUntilThePassReturns) {
  const auto gone = std::make_shared<bool>(false);
  std::shared_ptr<Node> holder = std::make_shared<TrackedNode<>>(gone);
  Node* const raw = holder.get();
  On(*raw, [&] {
    holder.reset();
    trace.calls.push_back(*gone ? "first: destroyed" : "first: alive");
    return NoError();
  });
  On(*raw, [&] {
    trace.calls.push_back(*gone ? "second: destroyed" : "second: alive");
    return NoError();
  });

  EXPECT_THAT(RunOk(*raw), ElementsAre("first: alive", "second: alive"));
  EXPECT_TRUE(*gone);
}

TEST_P(PassTest, NodeDroppedFromAPassStartedInsideAnotherPass) {
  // A callback of one tree runs a pass on a node held only by a slot that a
  // callback of that node empties.
  const auto gone = std::make_shared<bool>(false);
  std::shared_ptr<Node> other = std::make_shared<TrackedNode<>>(gone);
  const auto otherChild = MakeNamed("otherChild");
  other->AddChild(otherChild);
  On(*otherChild, [&] {
    other.reset();
    trace.calls.push_back(*gone ? "other destroyed" : "other alive");
    return NoError();
  });
  const auto root = MakeNamed("root");
  const auto child = MakeNamed("child");
  root->AddChild(child);
  On(*child, [&] {
    Node* const raw = other.get();
    if (raw == nullptr) {
      return NoError();
    }
    Error err = Run(*raw);
    trace.calls.push_back(*gone ? "after: destroyed" : "after: alive");
    return err;
  });
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("other alive", "after: destroyed", "root"));
}

TEST_P(PassTest, NodeOwnedByNoSharedPointerStillRuns) {
  // Nothing can hold it, and nothing needs to: whoever owns it outlives the pass.
  Node onStack;
  const auto child = MakeNamed("child");
  onStack.AddChild(child);
  Record(*child, "child");
  Record(onStack, "stack");
  EXPECT_THAT(RunOk(onStack), ElementsAre("child", "stack"));
  ASSERT_FALSE(child->Free().IsError());
  EXPECT_THAT(RunOk(onStack), ElementsAre("stack"));
}

// ---------------------------------------------------------------------------
// Deep trees: the passes and the teardown use no stack per level.

TEST_P(PassTest, DeepChainRunsChildrenFirstAndStopsAtTheFirstError) {
  const std::size_t depth = DeepTreeDepth();
  const auto root = MakeNamed("root");
  std::vector<Node*> levels{root.get()};
  levels.reserve(depth + 1);
  BuildChain(*root, depth, [&](std::size_t) {
    auto node = NewNode();
    levels.push_back(node.get());
    return node;
  });
  Record(*levels[depth], "deepest");
  Record(*levels[depth - 1], "above deepest");
  Record(*levels[depth / 2], "middle");
  Record(*levels[1], "top");
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("deepest", "above deepest", "middle", "top", "root"));

  // An error near the bottom comes back unchanged and nothing above runs.
  On(*levels[depth], [&] { return Error("deep failure"); });
  trace.calls.clear();
  EXPECT_EQ(Run(*root).Message(), "deep failure");
  EXPECT_THAT(trace.calls, ElementsAre("deepest"));
}

TEST_P(PassTest, DeepChainWithUserKindsCallsTheirOverrides) {
  // A kind made elsewhere every so often: its own Update or Draw is called,
  // and the walk goes on below it.
  const std::size_t depth = DeepTreeDepth();
  const auto root = MakeNamed("root");
  std::vector<Counted*> counted;
  const auto deepest = BuildChain(*root, depth, [&](std::size_t level) -> std::shared_ptr<Node> {
    if (level % 1000 == 0) {
      auto node = std::make_shared<Counted>();
      counted.push_back(node.get());
      return node;
    }
    return NewNode();
  });
  Record(*deepest, "deepest");
  Record(*root, "root");
  EXPECT_THAT(RunOk(*root), ElementsAre("deepest", "root"));
  ASSERT_EQ(counted.size(), depth / 1000);
  for (const Counted* node : counted) {
    EXPECT_EQ(Visits(*node), 1);
  }
}

TEST_P(PassTest, DeepChainFreedAndAddedDuringThePass) {
  // Mutation rules hold at depth: the subtree freed by the bottom callback
  // is kept alive until the walk over its parent ends and is gone from the
  // next pass; the child added stays unvisited until the next pass.
  const std::size_t depth = DeepTreeDepth();
  const auto root = MakeNamed("root");
  std::vector<Node*> levels{root.get()};
  levels.reserve(depth + 1);
  BuildChain(*root, depth, [&](std::size_t) {
    auto node = NewNode();
    levels.push_back(node.get());
    return node;
  });
  const auto added = MakeNamed("added");
  Record(*added, "added");
  const auto gone = std::make_shared<bool>(false);
  {
    auto tracked = std::make_shared<TrackedNode<>>(gone);
    levels[depth]->AddChild(tracked);
  }
  bool once = false;
  On(*levels[depth], [&] {
    if (!once) {
      once = true;
      levels[depth / 2]->AddChild(added);
      if (Error err = levels[depth / 2 + 1]->Free()) {  // this callback's own ancestor
        return err;
      }
    }
    trace.calls.push_back(*gone ? "bottom: destroyed" : "bottom: alive");
    return NoError();
  });
  Record(*levels[depth / 2], "middle");
  Record(*root, "root");

  EXPECT_THAT(RunOk(*root), ElementsAre("bottom: alive", "middle", "root"));
  EXPECT_TRUE(*gone);
  EXPECT_EQ(levels[depth / 2]->GetChildCount(), 1u);
  EXPECT_THAT(RunOk(*root), ElementsAre("added", "middle", "root"));
}

TEST_P(PassTest, PassOnAnotherDeepTreeFromInsideADeepPass) {
  const std::size_t depth = DeepTreeDepth() / 2;
  const auto first = MakeNamed("first");
  const auto second = MakeNamed("second");
  const auto firstDeepest = BuildChain(*first, depth, [](std::size_t) { return NewNode(); });
  const auto secondDeepest = BuildChain(*second, depth, [](std::size_t) { return NewNode(); });
  Record(*secondDeepest, "second deepest");
  Record(*second, "second");
  On(*firstDeepest, [&] {
    trace.calls.push_back("first deepest");
    return Run(*second);
  });
  Record(*first, "first");

  EXPECT_THAT(RunOk(*first), ElementsAre("first deepest", "second deepest", "second", "first"));
  // And the error of the inner pass comes back through the outer one.
  On(*secondDeepest, [] { return Error("inner failure"); });
  trace.calls.clear();
  EXPECT_EQ(Run(*first).Message(), "inner failure");
  EXPECT_THAT(trace.calls, ElementsAre("first deepest", "second deepest"));
}

// ---------------------------------------------------------------------------
// Exceptions out of callbacks: the pass is left as if it had returned an
// error there.

struct Thrown {};

// The browser build leaves the toolchain's default: a throw is never caught
// there (it ends the page), and turning catching on would route every call
// through the page's script.
#if defined(__EMSCRIPTEN__)
#define SKIP_WITHOUT_CATCHING() GTEST_SKIP() << "exceptions are not caught in the browser build"
#else
#define SKIP_WITHOUT_CATCHING() static_cast<void>(0)
#endif

TEST_P(PassTest, ThrowFromDeepInThePassEndsEveryWalkItBegan) {
  SKIP_WITHOUT_CATCHING();
  constexpr std::size_t kDepth = 20;
  constexpr std::size_t kWide = 1000;
  const auto root = MakeNamed("root");
  bool throwing = true;
  const auto bottom = BuildChain(*root, kDepth, [](std::size_t) { return NewNode(); });
  std::vector<std::weak_ptr<Node>> wide;
  for (std::size_t i = 0; i < kWide; ++i) {
    const auto child = NewNode();
    root->AddChild(child);
    wide.push_back(child);
  }
  // Frees a wide child (kept until root's walk ends), then throws.
  On(*bottom, [&] {
    if (!throwing) {
      return NoError();
    }
    EXPECT_FALSE(wide[0].lock()->Free().IsError());
    throw Thrown{};
  });
  On(*root, trace.Step("root"));

  EXPECT_THROW((void)Run(*root), Thrown);
  EXPECT_TRUE(wide[0].expired()) << "the child freed during the walk outlived it";
  EXPECT_EQ(root->GetChildCount(), kWide);  // the chain and the rest

  // Children freed afterwards go at once, as after any pass.
  for (std::size_t i = 1; i < kWide; ++i) {
    ASSERT_FALSE(wide[i].lock()->Free().IsError());
  }
  EXPECT_TRUE(std::all_of(wide.begin(), wide.end(), [](const auto& w) { return w.expired(); }))
      << std::count_if(wide.begin(), wide.end(), [](const auto& w) { return !w.expired(); })
      << " freed children are still alive";
  // The next pass walks the tree as ever, and the chain still goes whole.
  throwing = false;
  EXPECT_THAT(RunOk(*root), ElementsAre("root"));
  const std::weak_ptr<Node> weakBottom = bottom;
  ASSERT_FALSE(root->GetChild(0)->Free().IsError());
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_FALSE(weakBottom.expired());  // held by `bottom` here only
}

TEST_P(PassTest, CaughtThrowsCostNoMemory) {
  SKIP_WITHOUT_CATCHING();
  // Each throw from depth 20 used to leave 20 frames on the thread's work list.
  const auto root = MakeNamed("root");
  const auto bottom = BuildChain(*root, 20, [](std::size_t) { return NewNode(); });
  On(*bottom, []() -> Error { throw Thrown{}; });
  auto throwOnce = [&] {
    try {
      (void)Run(*root);
    } catch (const Thrown&) {
      return true;
    }
    return false;
  };
  ASSERT_TRUE(throwOnce());  // the work list grows to its depth once
  std::size_t caught = 0;
  counting_new::gAllocations = 0;
  counting_new::gCounting = true;
  for (int i = 0; i < 5000; ++i) {
    caught += throwOnce() ? 1 : 0;
  }
  counting_new::gCounting = false;
  EXPECT_EQ(caught, 5000u);
  EXPECT_EQ(counting_new::gAllocations, 0u);
}

TEST_P(PassTest, ThrowFromAPassInsideAPassLeavesBothAsIfReturned) {
  SKIP_WITHOUT_CATCHING();
  const auto outer = MakeNamed("outer");
  const auto inner = MakeNamed("inner");
  const auto outerChild = MakeNamed("outerChild");
  const auto innerChild = MakeNamed("innerChild");
  outer->AddChild(outerChild);
  inner->AddChild(innerChild);
  std::weak_ptr<Node> freedOuter;
  std::weak_ptr<Node> freedInner;
  {
    const auto a = NewNode();
    const auto b = NewNode();
    outer->AddChild(a);
    inner->AddChild(b);
    freedOuter = a;
    freedInner = b;
  }
  bool throwing = true;
  On(*innerChild, [&] {
    if (throwing) {
      EXPECT_FALSE(freedInner.lock()->Free().IsError());
      throw Thrown{};
    }
    return NoError();
  });
  On(*outerChild, [&] {
    if (const auto a = freedOuter.lock()) {
      EXPECT_FALSE(a->Free().IsError());
    }
    return Run(*inner);
  });
  EXPECT_THROW((void)Run(*outer), Thrown);
  EXPECT_TRUE(freedInner.expired());
  EXPECT_TRUE(freedOuter.expired());
  throwing = false;
  trace.calls.clear();
  On(*outer, trace.Step("outer"));
  On(*inner, trace.Step("inner"));
  EXPECT_THAT(RunOk(*outer), ElementsAre("inner", "outer"));
}

}  // namespace

// ---------------------------------------------------------------------------
// The kinds the walks are chosen by, with their own helpers.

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

// ---------------------------------------------------------------------------
// Derived kinds in the tree: freeing, and the parent link answering the kind.

enum class Kind { kNode, kNode2D, kSprite, kCamera };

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
      return link != nullptr && dynamic_cast<Node2D*>(link) == nullptr;
    case Kind::kNode2D:
      return dynamic_cast<Node2D*>(link) != nullptr && dynamic_cast<Sprite2D*>(link) == nullptr &&
             dynamic_cast<sapling::node::Camera2D*>(link) == nullptr;
    case Kind::kSprite:
      return dynamic_cast<Sprite2D*>(link) != nullptr;
    case Kind::kCamera:
      return dynamic_cast<sapling::node::Camera2D*>(link) != nullptr;
  }
  return false;
}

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
  Kind ParentKind() const { return std::get<0>(GetParam()); }
  Kind ChildKind() const { return std::get<1>(GetParam()); }
};

TEST_P(KindTest, ParentLinkAnswersTheParentsFullKind) {
  const auto parent = MakeKind(ParentKind(), "parent");
  const auto child = MakeKind(ChildKind(), "child");
  parent->AddChild(child);

  EXPECT_EQ(child->GetParent(), parent.get());
  EXPECT_TRUE(LinkIsKind(child->GetParent(), ParentKind()));
  EXPECT_EQ(child->GetParent()->GetName(), "parent");
  if (auto* positioned = dynamic_cast<Node2D*>(child->GetParent())) {
    EXPECT_EQ(positioned->GetGlobalPosition(), (Vector2{10, 20}));
  }
}

TEST_P(KindTest, FreeRemovesTheChildLikeAPlainNode) {
  const auto parent = MakeKind(ParentKind(), "parent");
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
  if (auto* positioned = dynamic_cast<Node2D*>(child.get())) {
    EXPECT_EQ(positioned->GetGlobalPosition(), (Vector2{10, 20}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, KindTest,
    testing::Combine(testing::Values(Kind::kNode, Kind::kNode2D, Kind::kSprite, Kind::kCamera),
                     testing::Values(Kind::kNode, Kind::kNode2D, Kind::kSprite, Kind::kCamera)),
    [](const testing::TestParamInfo<std::tuple<Kind, Kind>>& testCase) {
      return std::string(KindName(std::get<0>(testCase.param))) + "Parent_" +
             KindName(std::get<1>(testCase.param)) + "Child";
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
  Error Update() override {
    ++updates;
    return Base::Update();
  }
  Error Draw(Renderer2D& target) override {
    ++draws;
    return Base::Draw(target);
  }
  int updates = 0;
  int draws = 0;
};

enum class UserBase { kNode, kNode2D, kSprite, kCamera };
// Leaf: no children, no callbacks. Callback: a leaf with one update and one
// draw callback. Parent: one plain child with callbacks of its own.
enum class Shape { kLeaf, kCallback, kParent };

struct UserProbe {
  std::shared_ptr<Node> node;
  std::function<int()> updates;
  std::function<int()> draws;
};

template <class T>
UserProbe Probe(std::shared_ptr<T> node) {
  T* const raw = node.get();
  return {std::move(node), [raw] { return raw->updates; }, [raw] { return raw->draws; }};
}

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
    const auto [parentKind, base, shape] = GetParam();
    parent = MakeKind(parentKind, "parent");
    user = MakeUser(base, texture);
    user.node->Name = "user";
    if (shape == Shape::kCallback) {
      user.node->OnUpdate(Note("user callback"));
      user.node->OnDraw2D([this](Renderer2D&) { return Note("user draw callback")(); });
    }
    if (shape == Shape::kParent) {
      const auto child = MakeNamed("child");
      child->OnUpdate(Note("child callback"));
      user.node->AddChild(child);
    }
    root->AddChild(parent);
    parent->AddChild(user.node);
  }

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
  EXPECT_EQ(user.draws(), 0);
}

TEST_P(UserKindTest, DrawPassCallsTheOverride) {
  const bool sprite = std::get<1>(GetParam()) == UserBase::kSprite;
  for (Node* top : {root.get(), parent.get()}) {
    const int before = user.draws();
    notes.clear();
    renderer.draws.clear();
    ASSERT_FALSE(top->Draw(renderer).IsError());
    EXPECT_EQ(user.draws(), before + 1);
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

INSTANTIATE_TEST_SUITE_P(
    UnderEveryKind, UserKindTest,
    testing::Combine(testing::Values(Kind::kNode, Kind::kNode2D, Kind::kSprite, Kind::kCamera),
                     testing::Values(UserBase::kNode, UserBase::kNode2D, UserBase::kSprite,
                                     UserBase::kCamera),
                     testing::Values(Shape::kLeaf, Shape::kCallback, Shape::kParent)),
    [](const testing::TestParamInfo<std::tuple<Kind, UserBase, Shape>>& testCase) {
      return std::string(UserBaseName(std::get<1>(testCase.param))) + "Under" +
             KindName(std::get<0>(testCase.param)) + "_" + ShapeName(std::get<2>(testCase.param));
    });

}  // namespace
