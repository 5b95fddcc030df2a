// The node tree: processing modes, attaching and ready, freeing, the parent
// link and teardown.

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
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/core/log.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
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
using testing_support::RecordingRenderer;
using testing_support::SecondsFor;
using testing_support::Trace;
using testing_support::TrackedNode;

using Counted = CountingNode<Node>;

// "YYYY/MM/DD HH:MM:SS " in local time.
[[maybe_unused]] constexpr const char* kStamp =
    "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Runs `body` with standard error captured, for calls that log on purpose.
void Quietly(const std::function<void()>& body) {
  // Only one capture of standard error can be open at a time, so `body` must not start one of its
  // own. The captured text is thrown away here; a test that wants to check the message captures it
  // by hand, as StrayCycleTest does.
  testing::internal::CaptureStderr();
  body();
  (void)testing::internal::GetCapturedStderr();
}

// ---------------------------------------------------------------------------
// Construction and accessors

TEST(Node, StartsDetachedAndEmpty) {
  const auto node = NewNode();
  EXPECT_EQ(node->Name, "");
  EXPECT_EQ(node->GetName(), "");
  EXPECT_EQ(node->GetParent(), nullptr);
  EXPECT_EQ(node->GetChildCount(), 0u);
  // Index 0 is already out of range on an empty node, and the answer is a null pointer, not a
  // failure.
  EXPECT_EQ(node->GetChild(0), nullptr);
  EXPECT_EQ(node->GetProcessMode(), DefaultProcessMode);
  // A new node is Default, which means it asks its parent; with no parent to ask, the answer is
  // true.
  EXPECT_TRUE(node->IsProcessing());

  RecordingRenderer renderer;
  EXPECT_FALSE(node->Update().IsError());
  EXPECT_FALSE(node->Draw(renderer).IsError());
  EXPECT_THAT(renderer.events, IsEmpty());
}

TEST(Node, GetNameFollowsName) {
  const auto node = NewNode();
  node->Name = "Player";
  EXPECT_EQ(node->GetName(), "Player");
}

TEST(Node, ChildrenAndParentAccessors) {
  const auto root = MakeNamed("Root");
  const auto a = MakeNamed("A");
  const auto b = MakeNamed("B");
  root->AddChild(a);
  root->AddChild(b);

  EXPECT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(root->GetChild(0), a);
  EXPECT_EQ(root->GetChild(1), b);
  // Index 2 equals the child count, so it is the first index out of range.
  EXPECT_EQ(root->GetChild(2), nullptr);
  // The parent comes back as a raw pointer while children come back as shared pointers, hence the
  // comparison with root.get(). The link upwards does not own anything, as
  // ParentLink.DoesNotKeepTheParentAlive checks.
  EXPECT_EQ(a->GetParent(), root.get());
  EXPECT_EQ(b->GetParent(), root.get());
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(a->GetChildCount(), 0u);
}

// ---------------------------------------------------------------------------
// Processing modes

struct ModeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* label;
  // The grandchild has no mode here because the tests leave it Default. It therefore repeats the
  // child's answer, and in a correct row childRuns and grandchildRuns are equal.
  ProcessMode root, parent, child;
  // Whether the update callbacks of root, parent, child and grandchild run.
  bool rootRuns, parentRuns, childRuns, grandchildRuns;
};

constexpr ProcessMode D = DefaultProcessMode;
constexpr ProcessMode P = PausedProcessMode;
constexpr ProcessMode A = ActiveProcessMode;
// Seven and Max stand for values outside the named modes. The table expects both to act like
// Paused: the node does not run, and neither do the Default nodes that take their answer from it.
constexpr ProcessMode Seven = static_cast<ProcessMode>(7);
constexpr ProcessMode Max = static_cast<ProcessMode>(255);

class ProcessModeTest : public testing::TestWithParam<ModeCase> {};

// root(mode) -> parent(mode) -> child(mode) -> grandchild(Default)
TEST_P(ProcessModeTest, DecidesWhoseUpdateCallbacksRun) {
  const ModeCase& c = GetParam();
  Trace trace;
  // Counted nodes keep a count of the update visits they get, whether or not their callback runs.
  // The check on `updates` further down needs that; plain nodes, used in the next test, could not
  // tell a visit from a skipped subtree.
  const auto root = MakeNamed<Counted>("root");
  const auto parent = MakeNamed<Counted>("parent");
  const auto child = MakeNamed<Counted>("child");
  const auto grandchild = MakeNamed<Counted>("grandchild");
  root->AddChild(parent);
  parent->AddChild(child);
  child->AddChild(grandchild);
  // The modes are set after the tree is linked, so each change has to reach nodes that are already
  // attached below. Setting them before AddChild would test only what a node picks up on
  // attachment.
  root->SetProcessMode(c.root);
  parent->SetProcessMode(c.parent);
  child->SetProcessMode(c.child);
  for (const auto& n : {root, parent, child, grandchild}) {
    n->OnUpdate(trace.Step(n->Name));
    n->OnDraw2D(trace.DrawStep(n->Name + " draw"));
  }

  EXPECT_EQ(root->GetProcessMode(), c.root);
  EXPECT_EQ(root->IsProcessing(), c.rootRuns);
  EXPECT_EQ(parent->IsProcessing(), c.parentRuns);
  EXPECT_EQ(child->IsProcessing(), c.childRuns);
  EXPECT_EQ(grandchild->IsProcessing(), c.grandchildRuns);

  ASSERT_FALSE(root->Update().IsError());
  std::vector<std::string> expected;
  // Children run before their parent, so the expected list is built from the deepest node up. For
  // the row D, P, A the parent is paused and the list is grandchild, child, root.
  if (c.grandchildRuns) expected.push_back("grandchild");
  if (c.childRuns) expected.push_back("child");
  if (c.parentRuns) expected.push_back("parent");
  if (c.rootRuns) expected.push_back("root");
  EXPECT_EQ(trace.calls, expected);

  // The pass still reaches every node, processing or not.
  for (const auto& n : {root, parent, child, grandchild}) {
    // A paused node must still pass the update on to its children. If the walk stopped at it, an
    // Active child below a paused parent would never run.
    EXPECT_EQ(n->updates, 1) << n->Name;
  }

  // Drawing ignores the modes altogether.
  trace.calls.clear();
  // The draw callbacks were registered under names ending in " draw", so a stray update callback
  // during this pass would show up in the trace as a name of its own.
  RecordingRenderer renderer;
  ASSERT_FALSE(root->Draw(renderer).IsError());
  EXPECT_THAT(trace.calls,
              ElementsAre("grandchild draw", "child draw", "parent draw", "root draw"));
}

// The same table on plain nodes, whose walk may take shortcuts that a node
// kind of its own never gets; here the child has two leaf children and a
// childless sibling in its own mode.
TEST_P(ProcessModeTest, PlainNodesFollowTheSameRules) {
  const ModeCase& c = GetParam();
  Trace trace;
  const auto root = MakeNamed("root");
  const auto parent = MakeNamed("parent");
  const auto child = MakeNamed("child");
  const auto leaf1 = MakeNamed("leaf1");
  const auto leaf2 = MakeNamed("leaf2");
  const auto leafLikeChild = MakeNamed("leafLikeChild");  // the child's mode, no children
  root->AddChild(parent);
  parent->AddChild(child);
  parent->AddChild(leafLikeChild);
  child->AddChild(leaf1);
  child->AddChild(leaf2);
  root->SetProcessMode(c.root);
  parent->SetProcessMode(c.parent);
  child->SetProcessMode(c.child);
  // This sibling has the child's mode but nothing below it, so a walk that treats childless nodes
  // differently must still reach the same answer for both.
  leafLikeChild->SetProcessMode(c.child);
  for (const auto& n : {root, parent, child, leaf1, leaf2, leafLikeChild}) {
    n->OnUpdate(trace.Step(n->Name));
  }

  // Nothing changes between the two passes, so the second must give the same calls as the first.
  // That catches anything the first pass leaves behind in the nodes.
  for (int pass = 0; pass < 2; ++pass) {
    trace.calls.clear();
    ASSERT_FALSE(root->Update().IsError());
    std::vector<std::string> expected;
    if (c.grandchildRuns) {
      // Both leaves are Default and follow the child. For the row D, P, A the whole order is
      // leaf1, leaf2, child, leafLikeChild, root: the child's subtree is finished before its
      // sibling starts, and the paused parent is left out.
      expected.insert(expected.end(), {"leaf1", "leaf2"});
    }
    if (c.childRuns) expected.insert(expected.end(), {"child", "leafLikeChild"});
    if (c.parentRuns) expected.push_back("parent");
    if (c.rootRuns) expected.push_back("root");
    EXPECT_EQ(trace.calls, expected) << "pass " << pass;
  }
}

// A row holds the modes of root, parent and child, then the four expected answers. In {D, P, A}
// the root has no parent and runs, the paused parent does not, the child runs by its own Active
// mode, and the Default grandchild takes the child's answer: true, false, true, true.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessModeTest,
    testing::Values(ModeCase{"AllDefault", D, D, D, true, true, true, true},
                    ModeCase{"PausedParentStopsDefaultDescendants", D, P, D, true, false, false,
                             false},
                    ModeCase{"ActiveChildOfPausedParentRuns", D, P, A, true, false, true, true},
                    ModeCase{"PausedUnderPaused", D, P, P, true, false, false, false},
                    ModeCase{"ActiveParent", D, A, D, true, true, true, true},
                    ModeCase{"PausedChildOfActiveParent", D, A, P, true, true, false, false},
                    ModeCase{"PausedRootActiveParent", P, A, D, false, true, true, true},
                    ModeCase{"PausedRootStopsAllDefault", P, D, D, false, false, false, false},
                    ModeCase{"ActiveRoot", A, D, D, true, true, true, true},
                    ModeCase{"SevenBehavesAsPaused", D, Seven, D, true, false, false, false},
                    ModeCase{"SevenOnChild", D, D, Seven, true, true, false, false},
                    ModeCase{"ActiveUnderSeven", D, Seven, A, true, false, true, true},
                    ModeCase{"MaxValueBehavesAsPaused", Max, D, D, false, false, false, false}),
    [](const testing::TestParamInfo<ModeCase>& testCase) { return testCase.param.label; });

TEST(ProcessMode, SetProcessModeStoresAnyValue) {
  const auto node = NewNode();
  // Each value differs from the one before, and the first differs from the Default mode of a new
  // node, so a setter that stored nothing would fail on the first round.
  for (const ProcessMode mode : {P, A, Seven, D, Max}) {
    node->SetProcessMode(mode);
    EXPECT_EQ(node->GetProcessMode(), mode);
  }
}

TEST(ProcessMode, ChildPausingItsParentStopsTheParentInTheSamePass) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto parent = MakeNamed("parent");
  const auto child = MakeNamed("child");
  root->AddChild(parent);
  parent->AddChild(child);
  child->OnUpdate([&] {
    trace.calls.push_back("child");
    // The parent is asked whether it processes only after its children have been walked. The pause
    // set here is therefore in time to stop the parent's callback in this pass, while the root
    // above it is not affected.
    parent->SetProcessMode(PausedProcessMode);
    return NoError();
  });
  parent->OnUpdate(trace.Step("parent"));
  root->OnUpdate(trace.Step("root"));

  ASSERT_FALSE(root->Update().IsError());
  // The child itself is Default under a now-paused parent, so it stops from the next pass.
  EXPECT_THAT(trace.calls, ElementsAre("child", "root"));
  trace.calls.clear();
  ASSERT_FALSE(root->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("root"));
}

TEST(ProcessMode, ActiveChildResumingItsParentLetsTheParentRunInTheSamePass) {
  Trace trace;
  const auto parent = MakeNamed("parent");
  const auto child = MakeNamed("child");
  parent->AddChild(child);
  parent->SetProcessMode(PausedProcessMode);
  // The child has to be Active: as a Default node under a paused parent its callback would not
  // run, and nothing would resume the parent.
  child->SetProcessMode(ActiveProcessMode);
  child->OnUpdate([&] {
    trace.calls.push_back("child");
    // The parent's turn comes after its child's, so it already finds itself Default, has no parent
    // of its own, and runs in the same pass.
    parent->SetProcessMode(DefaultProcessMode);
    return NoError();
  });
  parent->OnUpdate(trace.Step("parent"));

  ASSERT_FALSE(parent->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("child", "parent"));
}

// Each child asks whether it processes when the pass reaches it, so what an
// earlier sibling changed already counts for the later ones.
TEST(ProcessMode, EarlierSiblingChangesWhetherLaterSiblingsProcess) {
  Trace trace;
  const auto parent = MakeNamed("parent");
  const auto before = MakeNamed("before");
  const auto switcher = MakeNamed("switcher");
  const auto after = MakeNamed("after");
  parent->AddChild(before);
  parent->AddChild(switcher);
  parent->AddChild(after);
  // Active keeps the switcher running in both passes, whatever mode it has just given the parent.
  // As a Default node it would stop itself after the first pass.
  switcher->SetProcessMode(ActiveProcessMode);
  switcher->OnUpdate([&] {
    trace.calls.push_back("switcher");
    // Flips the parent between two siblings. In the first pass "before" has run and "after" and
    // the parent are stopped; in the second "before" was skipped under the pause, and "after" and
    // the parent run again.
    parent->SetProcessMode(parent->GetProcessMode() == DefaultProcessMode ? PausedProcessMode
                                                                          : DefaultProcessMode);
    return NoError();
  });
  parent->OnUpdate(trace.Step("parent"));
  before->OnUpdate(trace.Step("before"));
  after->OnUpdate(trace.Step("after"));

  ASSERT_FALSE(parent->Update().IsError());  // pauses between the two
  EXPECT_THAT(trace.calls, ElementsAre("before", "switcher"));
  trace.calls.clear();
  ASSERT_FALSE(parent->Update().IsError());  // resumes between the two
  EXPECT_THAT(trace.calls, ElementsAre("switcher", "after", "parent"));
}

TEST(ProcessMode, NodeInTwoListsAsksItsLatestParent) {
  Trace trace;
  const auto first = MakeNamed("first");
  const auto second = MakeNamed("second");
  const auto shared = MakeNamed("shared");
  first->AddChild(shared);
  second->AddChild(shared);  // the parent link is now `second`
  second->SetProcessMode(PausedProcessMode);
  shared->OnUpdate(trace.Step("shared"));

  // Walked from the processing first parent, it still follows the paused one.
  ASSERT_FALSE(first->Update().IsError());
  EXPECT_THAT(trace.calls, IsEmpty());
  // The modes are now swapped. The walk starts at a paused node that still lists the shared one,
  // but the shared node's link names `second`, which processes, so its callback runs.
  first->SetProcessMode(PausedProcessMode);
  second->SetProcessMode(DefaultProcessMode);
  ASSERT_FALSE(first->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("shared"));
}

TEST(ProcessMode, SiblingFreeingTheParentFromAPausedTreeLetsLaterSiblingsRun) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto parent = MakeNamed("parent");
  const auto before = MakeNamed("before");
  const auto freer = MakeNamed("freer");
  const auto after = MakeNamed("after");
  root->AddChild(parent);
  parent->AddChild(before);
  parent->AddChild(freer);
  parent->AddChild(after);
  root->SetProcessMode(PausedProcessMode);
  freer->SetProcessMode(ActiveProcessMode);
  // "before" is visited while the root above is paused and stays silent. Freeing the parent does
  // not cut short the walk over its children, so "after" is still reached, now under a Default
  // parent without a parent of its own, and runs. The parent has no callback and leaves no trace.
  freer->OnUpdate([&] {
    trace.calls.push_back("freer");
    // Detached, the Default parent has no paused ancestor any more.
    return parent->Free();
  });
  before->OnUpdate(trace.Step("before"));
  after->OnUpdate(trace.Step("after"));

  ASSERT_FALSE(root->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("freer", "after"));
}

// ---------------------------------------------------------------------------
// The processing answer is kept per node: it must always equal the rule
// (Active: true; Default: the parent's answer, or true without a parent;
// anything else: false), read off the parent links, whatever changed.

bool ByTheRule(const Node& node) {
  // Works the answer out afresh from the modes and links on each call, so it can serve as the
  // reference for the answer the nodes keep. Each call costs up to the depth of the node. A ring
  // of Default nodes would keep it going for ever, so the links must form no loop.
  for (const Node* at = &node;;) {
    switch (at->GetProcessMode()) {
      case ActiveProcessMode:
        return true;
      case DefaultProcessMode:
        if (at->GetParent() == nullptr) {
          return true;
        }
        // GetParent returns a pointer to the base interface. The cast down is valid because the
        // trees checked here are built from Node objects alone.
        at = static_cast<const Node*>(at->GetParent());
        break;
      default:
        return false;
    }
  }
}

class ProcessAnswerTest : public testing::Test {
 protected:
  // Registers the node with the fixture and hands the owning pointer to the test. The returned
  // pointer and the parent's list decide how long the node lives; the fixture's own record does
  // not count.
  std::shared_ptr<Node> Make(const std::string& name) {
    auto node = MakeNamed(name);
    nodes.push_back(node);
    return node;
  }
  // Every node still alive answers as the rule says.
  void ExpectAllByTheRule(const std::string& after) {
    // Nodes that have been destroyed fail to lock and are skipped, so the check can be run after
    // part of the tree has gone.
    for (const std::weak_ptr<Node>& weak : nodes) {
      if (const auto node = weak.lock()) {
        EXPECT_EQ(node->IsProcessing(), ByTheRule(*node)) << node->Name << " after " << after;
      }
    }
  }
  // Weak on purpose: shared pointers here would keep dropped parents alive, and
  // DestroyedParentsLeaveTheirChildrenToTheirOwnModes would never see them destroyed.
  std::vector<std::weak_ptr<Node>> nodes;
};

TEST_F(ProcessAnswerTest, FollowsEveryChangeOfModeAndLink) {
  const auto root = Make("root");
  const auto a = Make("a");
  const auto b = Make("b");
  const auto a1 = Make("a1");
  const auto a2 = Make("a2");
  const auto shared = Make("shared");
  const auto below = Make("below");
  root->AddChild(a);
  root->AddChild(b);
  a->AddChild(a1);
  a1->AddChild(a2);
  a->AddChild(shared);
  shared->AddChild(below);
  ExpectAllByTheRule("building");

  // Steps are applied in order to one tree and each starts from what the earlier ones left, so
  // moving or removing one changes what the later ones cover. `what` appears in the failure
  // message to tell which change broke the rule.
  struct Step {
    const char* what;
    std::function<void()> apply;
  };
  // The first steps show the pattern. Pausing the root turns all seven nodes off; making a Active
  // turns on a, a1, a2, shared and below, while root and b stay off; mode 7 on a1 then stops a1
  // and a2 but leaves shared and below running.
  const std::vector<Step> steps = {
      {"root paused", [&] { root->SetProcessMode(PausedProcessMode); }},
      {"a active", [&] { a->SetProcessMode(ActiveProcessMode); }},
      {"a1 mode 7", [&] { a1->SetProcessMode(Seven); }},
      {"a1 default", [&] { a1->SetProcessMode(DefaultProcessMode); }},
      {"a default", [&] { a->SetProcessMode(DefaultProcessMode); }},
      // Listed by a and b, it follows b, its latest parent.
      {"shared under b too", [&] { b->AddChild(shared); }},
      {"b active", [&] { b->SetProcessMode(ActiveProcessMode); }},
      {"a mode 255", [&] { a->SetProcessMode(Max); }},
      {"root default", [&] { root->SetProcessMode(DefaultProcessMode); }},
      {"b paused", [&] { b->SetProcessMode(PausedProcessMode); }},
      {"shared freed from b", [&] { ASSERT_FALSE(shared->Free().IsError()); }},
      {"b default", [&] { b->SetProcessMode(DefaultProcessMode); }},
      // Taken out of a's list by the parent side alone: its link still names a.
      {"a1 removed by a alone", [&] { ASSERT_FALSE(a->removeChild(a1.get()).IsError()); }},
      {"a paused", [&] { a->SetProcessMode(PausedProcessMode); }},
      {"a active again", [&] { a->SetProcessMode(ActiveProcessMode); }},
      {"a paused again", [&] { a->SetProcessMode(PausedProcessMode); }},
      {"a moved under b",
       [&] {
         // Free comes first because AddChild does not take a node out of its former parent's list.
         // Without it a would be listed by both root and b.
         ASSERT_FALSE(a->Free().IsError());
         b->AddChild(a);
       }},
      {"b paused again", [&] { b->SetProcessMode(PausedProcessMode); }},
      {"a default again", [&] { a->SetProcessMode(DefaultProcessMode); }},
  };
  for (const Step& step : steps) {
    // An ASSERT that fails inside a step leaves only that step's lambda. The loop goes on, so the
    // rule is still checked against whatever state the tree is in.
    step.apply();
    ExpectAllByTheRule(step.what);
  }
}

TEST_F(ProcessAnswerTest, DestroyedParentsLeaveTheirChildrenToTheirOwnModes) {
  // These three are declared outside the inner block so that they outlive the two parents created
  // in it.
  const auto kept = Make("kept");
  const auto stray = Make("stray");
  const auto strayChild = Make("strayChild");
  stray->AddChild(strayChild);
  {
    const auto top = Make("top");
    const auto mid = Make("mid");
    top->AddChild(mid);
    mid->AddChild(kept);
    mid->AddChild(stray);
    top->SetProcessMode(PausedProcessMode);
    // Removing the entry alone leaves stray linked to mid though mid no longer lists it. A
    // destroyed node must therefore clear the links of such nodes too, not just those of the
    // children in its list.
    ASSERT_FALSE(mid->removeChild(stray.get()).IsError());  // link kept, entry gone
    ExpectAllByTheRule("pausing the top");
    // Both answers come from the paused top: kept asks mid and mid asks top; strayChild asks
    // stray, whose remaining link still leads to mid and top.
    EXPECT_FALSE(kept->IsProcessing());
    EXPECT_FALSE(strayChild->IsProcessing());
  }
  // Both parents gone: no link, Default, so they process, with their subtree.
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(stray->GetParent(), nullptr);
  EXPECT_TRUE(kept->IsProcessing());
  EXPECT_TRUE(strayChild->IsProcessing());
  ExpectAllByTheRule("dropping the parents");
}

TEST(ProcessModeDeep, ToggleAtTheTopReachesTheBottomOfADeepChain) {
  const std::size_t depth = DeepTreeDepth();
  const auto root = MakeNamed("root");
  // Raw pointers are enough, since each level is owned by the one above and the root lives to the
  // end of the test. Index 0 is the first node below the root.
  std::vector<Node*> levels;
  const auto deepest = BuildChain(*root, depth, [&](std::size_t) {
    auto node = NewNode();
    levels.push_back(node.get());
    return node;
  });
  // The Active node splits the chain: the levels above it follow the root, and the levels below it
  // follow this node and must not react when the root is paused.
  levels[depth / 2]->SetProcessMode(ActiveProcessMode);
  // Repeating the round makes sure the answers flip correctly in both directions, and not just
  // from the state the chain was built in.
  for (int round = 0; round < 3; ++round) {
    root->SetProcessMode(PausedProcessMode);
    EXPECT_FALSE(levels[depth / 2 - 1]->IsProcessing());
    EXPECT_TRUE(deepest->IsProcessing());  // below the active one
    // With the root still paused, taking away the Active mode joins the two halves again, so the
    // pause must now reach the deepest node. Making the node Active afterwards cuts them apart for
    // the next round.
    levels[depth / 2]->SetProcessMode(DefaultProcessMode);
    EXPECT_FALSE(deepest->IsProcessing());
    levels[depth / 2]->SetProcessMode(ActiveProcessMode);
    root->SetProcessMode(DefaultProcessMode);
    EXPECT_TRUE(deepest->IsProcessing());
  }
}

TEST(ProcessModeDeep, ChainWithACallbackOnEveryLevelUpdatesInLinearTime) {
  // Each level asks whether it processes: with the answer walked up the
  // chain, a million levels would take 5e11 steps.
  const std::size_t depth = DeepTreeDepth();
  const auto root = MakeNamed("root");
  std::size_t ran = 0;
  std::vector<Node*> levels;
  BuildChain(*root, depth, [&](std::size_t) {
    auto node = NewNode();
    node->OnUpdate([&ran] {
      ++ran;
      return NoError();
    });
    levels.push_back(node.get());
    return node;
  });
  // Times a single pass. The tree is left unchanged during it, so any growth beyond linear comes
  // from the walk itself or from each level finding out whether it processes.
  const double seconds = SecondsFor([&] { ASSERT_FALSE(root->Update().IsError()); });
  EXPECT_EQ(ran, depth);
  EXPECT_LT(seconds, 20.0);
  levels[depth / 4]->SetProcessMode(PausedProcessMode);
  ran = 0;
  ASSERT_FALSE(root->Update().IsError());
  // levels[depth / 4] has depth / 4 chain nodes above it, and they are the ones left running; it
  // and everything below stop. With a depth of 1000, index 250 is paused and indices 0 to 249 run,
  // which is 250 calls. The root has no callback and is not counted.
  EXPECT_EQ(ran, depth / 4);
}

TEST(ProcessModeWide, TogglingAWideRootEachFrameCostsOneVisitPerChild) {
  constexpr std::size_t kChildren = 100000;
  constexpr int kFrames = 100;
  const auto root = MakeNamed("root");
  std::size_t ran = 0;
  for (std::size_t i = 0; i < kChildren; ++i) {
    const auto child = NewNode();
    child->OnUpdate([&ran] {
      ++ran;
      return NoError();
    });
    root->AddChild(child);
  }
  double toggles = 0;
  const double frames = SecondsFor([&] {
    for (int frame = 0; frame < kFrames; ++frame) {
      // Timed separately inside the timed frame, so `toggles` is a part of `frames` and not an
      // addition to it.
      toggles += SecondsFor(
          [&] { root->SetProcessMode(frame % 2 == 0 ? PausedProcessMode : DefaultProcessMode); });
      ASSERT_FALSE(root->Update().IsError());
    }
  });
  // Even frames pause the root and odd ones resume it, so the children run in 50 of the 100
  // frames: 100000 * 100 / 2 is 5,000,000 calls. The formula holds only while kFrames is even.
  EXPECT_EQ(ran, kChildren * kFrames / 2);
  std::printf("toggle: %.1f ns per child, frame with toggle: %.1f ns per child\n",
              toggles / kFrames / kChildren * 1e9, frames / kFrames / kChildren * 1e9);
  // Generous: a walk over the children each, not more.
  EXPECT_LT(toggles, 20.0);
}

// ---------------------------------------------------------------------------
// Attaching and ready

TEST(Ready, RunsOncePerAttachmentInOrderWithTheParentAlreadySet) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto child = MakeNamed("child");
  // The callback is stored in the node it refers to, so it takes `child` by reference. A copy of
  // the shared pointer would make the node own itself and never be destroyed.
  child->OnReady([&] {
    trace.calls.push_back(child->GetParent() == root.get() ? "first, parent set" : "first");
    return NoError();
  });
  child->OnReady(trace.Step("second"));
  EXPECT_THAT(trace.calls, IsEmpty());

  // The ready callbacks run inside AddChild, before it returns, and the parent link is set before
  // the first of them is called.
  root->AddChild(child);
  EXPECT_THAT(trace.calls, ElementsAre("first, parent set", "second"));

  // Passes do not ready again.
  ASSERT_FALSE(root->Update().IsError());
  RecordingRenderer renderer;
  ASSERT_FALSE(root->Draw(renderer).IsError());
  EXPECT_EQ(trace.calls.size(), 2u);
}

TEST(Ready, DoesNotVisitChildrenAndDoesNotNeedAnAttachedParent) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto detachedParent = MakeNamed("detached");
  const auto child = MakeNamed("child");
  const auto grandchild = MakeNamed("grandchild");
  child->OnReady(trace.Step("child"));
  grandchild->OnReady(trace.Step("grandchild"));

  // The parent is attached to nothing, yet the child readies at once.
  child->AddChild(grandchild);
  detachedParent->AddChild(child);
  EXPECT_THAT(trace.calls, ElementsAre("grandchild", "child"));

  // Attaching the parent readies only the parent.
  trace.calls.clear();
  detachedParent->OnReady(trace.Step("detached"));
  // child and grandchild were readied by their own attachments earlier. Hanging the finished
  // subtree under another node is an attachment of its top node alone, so theirs do not run again.
  root->AddChild(detachedParent);
  EXPECT_THAT(trace.calls, ElementsAre("detached"));
}

TEST(Ready, CallbackRegisteredDuringReadyRunsFromTheNextAttachment) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto child = MakeNamed("child");
  // The first callback runs again at the second attachment; the flag keeps it from registering
  // another "late" each time.
  bool added = false;
  child->OnReady([&] {
    trace.calls.push_back("ready");
    if (!added) {
      added = true;
      child->OnReady(trace.Step("late"));
    }
    return NoError();
  });

  root->AddChild(child);
  // "late" was added to the list of callbacks while that list was being run. The round under way
  // must not pick it up, so it is first seen after the second AddChild.
  EXPECT_THAT(trace.calls, ElementsAre("ready"));
  ASSERT_FALSE(child->Free().IsError());
  root->AddChild(child);
  EXPECT_THAT(trace.calls, ElementsAre("ready", "ready", "late"));
}

TEST(Ready, NullReadyCallbackIsIgnored) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto child = MakeNamed("child");
  // Registered ahead of the real callback, so if the null one were called or ended the round,
  // "ready" would be missing from the trace.
  child->OnReady(nullptr);
  child->OnReady(trace.Step("ready"));
  root->AddChild(child);
  EXPECT_THAT(trace.calls, ElementsAre("ready"));
}

TEST(AddChild, SameNodeTwiceIsTwoEntriesAndTwoReadies) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto child = MakeNamed("child");
  child->OnReady(trace.Step("ready"));
  child->OnUpdate(trace.Step("update"));
  root->AddChild(child);
  root->AddChild(child);

  EXPECT_EQ(root->GetChildCount(), 2u);
  EXPECT_THAT(trace.calls, ElementsAre("ready", "ready"));
  trace.calls.clear();
  // The pass goes by entries and not by distinct nodes, so a node listed twice is updated twice.
  ASSERT_FALSE(root->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("update", "update"));

  // Free takes out one entry at a time.
  ASSERT_FALSE(child->Free().IsError());
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->GetChild(0), child);
}

TEST(AddChild, NullChildAttachesNothing) {
  const auto root = MakeNamed("root");
  Quietly([&] { root->AddChild(nullptr); });
  EXPECT_EQ(root->GetChildCount(), 0u);
  RecordingRenderer renderer;
  EXPECT_FALSE(root->Update().IsError());
  EXPECT_FALSE(root->Draw(renderer).IsError());
}

TEST(AddChild, RefusesToMakeACycle) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  root->AddChild(a);
  a->AddChild(b);
  // The ready callbacks are registered after the tree is built, so anything in the trace must come
  // from one of the refused attachments below. It has to stay empty: a refused child is not
  // readied.
  for (const auto& n : {root, a, b}) {
    n->OnReady(trace.Step(n->Name + " readied"));
  }

  Quietly([&] {
    a->AddChild(a);     // itself
    b->AddChild(a);     // its parent
    b->AddChild(root);  // its grandparent
  });

  EXPECT_THAT(trace.calls, IsEmpty());
  EXPECT_EQ(root->GetParent(), nullptr);
  EXPECT_EQ(a->GetParent(), root.get());
  EXPECT_EQ(b->GetParent(), a.get());
  EXPECT_EQ(a->GetChildCount(), 1u);
  EXPECT_EQ(b->GetChildCount(), 0u);
  // The passes still end.
  RecordingRenderer renderer;
  EXPECT_FALSE(root->Update().IsError());
  EXPECT_FALSE(root->Draw(renderer).IsError());
}

TEST(AddChild, CycleCheckFollowsTheCurrentTree) {
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  root->AddChild(a);
  a->AddChild(b);

  // A node that is no longer an ancestor may go below its former descendant,
  ASSERT_FALSE(a->Free().IsError());
  // With a freed, b's subtree no longer hangs below root, and the result is a chain a, b, root. A
  // check that remembered the former ancestors would wrongly refuse this.
  b->AddChild(root);
  EXPECT_EQ(root->GetParent(), b.get());
  // and a node may also go below its sibling: that is no cycle either.
  const auto c = MakeNamed("c");
  const auto d = MakeNamed("d");
  root->AddChild(c);
  root->AddChild(d);
  // c is now listed by both root and d, and its link moves to d. Two ways down to the same node
  // are allowed; only a way back up to itself is refused.
  d->AddChild(c);
  EXPECT_EQ(d->GetChildCount(), 1u);
  EXPECT_EQ(c->GetParent(), d.get());
}

// Cycles through parent links: removeChild on its own leaves the child
// linked to its old parent (a stray), and the stray, or anything below it,
// adopting that parent or one of its ancestors would close a loop of links
// that GetGlobalPosition and the processing answer go round for ever.
struct StrayCycleCase {
  const char* name;
  // Builds the tree from root, parent `p`, stray-to-be `x`, its child `c`,
  // removes x from p with removeChild alone, and returns whom to attach to whom.
  std::function<std::pair<Node*, std::shared_ptr<Node>>(
      const std::shared_ptr<Node>& root, const std::shared_ptr<Node>& p,
      const std::shared_ptr<Node>& x, const std::shared_ptr<Node>& c)>
      build;
  // True if the attachment must be turned down with a log line and no change to the tree, false if
  // it must go through silently.
  bool refused;
};

// Found by googletest through the type's namespace; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const StrayCycleCase& c, std::ostream* out) { *out << c.name; }

class StrayCycleTest : public testing::TestWithParam<StrayCycleCase> {};

TEST_P(StrayCycleTest, AttachmentClosingALoopOfLinksIsRefused) {
  // p, x and c are Node2D because the walks further down call GetGlobalPosition on them, which
  // climbs the parent links. The root is a plain node.
  const auto root = MakeNamed("root");
  const auto p = MakeNamed<sapling::node::Node2D>("p");
  const auto x = MakeNamed<sapling::node::Node2D>("x");
  const auto c = MakeNamed<sapling::node::Node2D>("c");
  p->Position = {1, 0};
  x->Position = {0, 1};
  // The new parent comes back as a raw pointer, so it has to be a node that this test or the tree
  // still owns; the child comes back with an owner of its own. Both are read after the build step
  // has returned.
  const auto [newParent, newChild] = GetParam().build(root, p, x, c);
  // Taken after the build and before the attempt, so a refused AddChild can be checked to have
  // left both sides as they were.
  Node* const formerParent = static_cast<Node*>(newChild->GetParent());
  const std::size_t formerCount = newParent->GetChildCount();

  testing::internal::CaptureStderr();
  newParent->AddChild(newChild);
  const std::string log = testing::internal::GetCapturedStderr();

  if (GetParam().refused) {
    EXPECT_THAT(log,
                testing::ContainsRegex("AddChild: '" + newChild->Name +
                                       "' is this node or one of its ancestors, not attached"));
    // These are ASSERTs because the walks below would never end on a tree with a loop of links.
    // Stopping here turns a hang into a plain failure.
    ASSERT_EQ(newChild->GetParent(), formerParent);
    ASSERT_EQ(newParent->GetChildCount(), formerCount);
  } else {
    EXPECT_EQ(log, "");
    ASSERT_EQ(newChild->GetParent(), newParent);
  }
  // Whatever happened, every walk up and down the tree ends.
  for (const auto& n : {p, x, c}) {
    (void)n->GetGlobalPosition();
    (void)n->IsProcessing();
  }
  // Pausing and resuming sends the changed answer down through the children, one more kind of walk
  // that would not end in a loop.
  p->SetProcessMode(PausedProcessMode);
  x->SetProcessMode(PausedProcessMode);
  p->SetProcessMode(DefaultProcessMode);
  x->SetProcessMode(DefaultProcessMode);
  RecordingRenderer renderer;
  // Passes are started from p and x as well as from the root, because a stray is no longer in its
  // former parent's list and a pass from above may not reach it.
  for (const auto& n : {root, std::shared_ptr<Node>(p), std::shared_ptr<Node>(x)}) {
    EXPECT_FALSE(n->Update().IsError());
    EXPECT_FALSE(n->Draw(renderer).IsError());
  }
}

// The stray x of p: root > p, p lists nothing, x links to p, x > c.
std::shared_ptr<Node> MakeStray(const std::shared_ptr<Node>& root, const std::shared_ptr<Node>& p,
                                const std::shared_ptr<Node>& x, const std::shared_ptr<Node>& c) {
  // The order matters: x gets its link from AddChild, and removeChild then takes away p's entry
  // and leaves the link. Free would clear both and leave no stray. From here on p does not own x,
  // so the caller has to hold it.
  root->AddChild(p);
  p->AddChild(x);
  x->AddChild(c);
  EXPECT_FALSE(p->removeChild(x.get()).IsError());
  EXPECT_EQ(x->GetParent(), p.get());
  return x;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StrayCycleTest,
    testing::Values(StrayCycleCase{"StrayAdoptsItsParent",
                                   [](auto& root, auto& p, auto& x, auto& c) {
                                     // x still links to p. If p became its child, p would link to
                                     // x and the climb would go x, p, x without end.
                                     MakeStray(root, p, x, c);
                                     return std::pair<Node*, std::shared_ptr<Node>>{x.get(), p};
                                   },
                                   true},
                    StrayCycleCase{"StraysChildAdoptsTheStraysParent",
                                   [](auto& root, auto& p, auto& x, auto& c) {
                                     // The loop is one step longer here: c links to x and x to p,
                                     // so p below c would link back to c. The climb has to start
                                     // at the new parent and pass through the stray.
                                     MakeStray(root, p, x, c);
                                     return std::pair<Node*, std::shared_ptr<Node>>{c.get(), p};
                                   },
                                   true},
                    StrayCycleCase{"StraysChildAdoptsTheRootAbove",
                                   [](auto& root, auto& p, auto& x, auto& c) {
                                     MakeStray(root, p, x, c);
                                     return std::pair<Node*, std::shared_ptr<Node>>{c.get(), root};
                                   },
                                   true},
                    StrayCycleCase{"StrayOfAStrayAdoptsTheTop",
                                   [](auto& root, auto& p, auto& x, auto& c) {
                                     MakeStray(root, p, x, c);
                                     // Now p is a stray of root as well, and no list leads from
                                     // root down to c. Only the links c, x, p, root still show
                                     // that root is above c, so a search through the children of
                                     // root would miss it.
                                     EXPECT_FALSE(root->removeChild(p.get()).IsError());
                                     return std::pair<Node*, std::shared_ptr<Node>>{c.get(), root};
                                   },
                                   true},
                    StrayCycleCase{"StrayAttachedElsewhereMayAdoptItsFormerParent",
                                   [](auto& root, auto& p, auto& x, auto& c) {
                                     MakeStray(root, p, x, c);
                                     const auto q = MakeNamed("q");
                                     // The root's list owns q from here on, which keeps it alive
                                     // after this lambda returns.
                                     root->AddChild(q);
                                     q->AddChild(
                                         x);  // x's link now names q: p is no ancestor of it
                                     return std::pair<Node*, std::shared_ptr<Node>>{x.get(), p};
                                   },
                                   false},
                    StrayCycleCase{"StrayAdoptsAnUnrelatedNode",
                                   [](auto& root, auto& p, auto& x, auto& c) {
                                     MakeStray(root, p, x, c);
                                     // `other` hangs under the root, which c can reach through the
                                     // stray's link, but it is not itself above c. Sharing an
                                     // ancestor does not make a loop.
                                     const auto other = MakeNamed("other");
                                     root->AddChild(other);
                                     return std::pair<Node*, std::shared_ptr<Node>>{c.get(), other};
                                   },
                                   false}),
    [](const testing::TestParamInfo<StrayCycleCase>& testCase) {
      return std::string(testCase.param.name);
    });

// A node listed by two parents links to only one of them: the check must
// still find a loop through the other's list.
TEST(AddChild, RefusesACycleThroughTheOtherListOfASharedNode) {
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  const auto shared = MakeNamed("shared");
  const auto below = MakeNamed("below");
  a->AddChild(shared);
  b->AddChild(shared);  // listed by both, linked to b
  shared->AddChild(below);
  // Climbing from below gives shared and then b, and never meets a. The loop shows only on the way
  // down, where a lists shared and shared lists below, so links alone are not enough for the
  // check.
  Quietly([&] { below->AddChild(a); });
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(below->GetChildCount(), 0u);
  RecordingRenderer renderer;
  EXPECT_FALSE(a->Update().IsError());
  EXPECT_FALSE(a->Draw(renderer).IsError());
}

// The check costs the smaller of the new parent's depth and the child's
// subtree: a chain built bottom-up (each new node adopting the chain so far)
// attaches as fast as one built top-down. Searching the child's subtree made
// the first quadratic (20,000 levels: seconds).
TEST(AddChild, ChainBuiltBottomUpAttachesAsFastAsTopDown) {
  constexpr std::size_t kLevels = 20000;
  std::shared_ptr<Node> bottomUp;
  const double up = SecondsFor([&] {
    bottomUp = NewNode();
    for (std::size_t i = 1; i < kLevels; ++i) {
      auto next = NewNode();
      // The new parent is a fresh node with nothing above it, while the child is the whole chain
      // built so far. Searching that chain at each step would add up to about 20000 * 20000 / 2,
      // or 200 million, visits.
      next->AddChild(bottomUp);
      // The former top is now owned by the list of `next`, so overwriting the pointer to it
      // releases nothing.
      bottomUp = std::move(next);
    }
  });
  const auto topDown = NewNode();
  // topDown itself counts as a level, so kLevels - 1 nodes below it make both chains the same
  // length.
  const double down =
      SecondsFor([&] { BuildChain(*topDown, kLevels - 1, [](std::size_t) { return NewNode(); }); });
  std::printf("%zu levels: bottom-up %.4f s, top-down %.4f s\n", kLevels, up, down);
  // The bound is relative, so it holds on slow and fast machines alike. The fixed 0.05 s keeps
  // noise from deciding the result when both times are very small.
  EXPECT_LT(up, 4 * down + 0.05);
  // Both are whole chains; the top of each still refuses its bottom.
  Node* bottom = bottomUp.get();
  while (bottom->GetChildCount() > 0) {
    bottom = static_cast<Node*>(bottom->GetChild(0).get());
  }
  Quietly([&] { bottom->AddChild(bottomUp); });
  EXPECT_EQ(bottomUp->GetParent(), nullptr);
}

// The same bound from the other side: a node with a wide subtree moved
// between shallow parents costs their depth, not its width.
TEST(AddChild, MovingAWideSubtreeCostsTheNewParentsDepthNotItsWidth) {
  constexpr std::size_t kWide = 100000;
  constexpr int kMoves = 1000;
  const auto root = MakeNamed("root");
  const auto left = MakeNamed("left");
  const auto right = MakeNamed("right");
  root->AddChild(left);
  root->AddChild(right);
  const auto wide = MakeNamed("wide");
  const double build = SecondsFor([&] {
    for (std::size_t i = 0; i < kWide; ++i) {
      wide->AddChild(NewNode());
    }
  });
  const double moves = SecondsFor([&] {
    for (int i = 0; i < kMoves; ++i) {
      // On the first round `wide` has no parent yet, and Free then returns no error and does
      // nothing. On later rounds it leaves the parent of the round before.
      ASSERT_FALSE(wide->Free().IsError());
      (i % 2 == 0 ? left : right)->AddChild(wide);
    }
  });
  std::printf("%zu children attached in %.4f s; %d moves of their parent in %.4f s\n", kWide, build,
              kMoves, moves);
  // The moves alternate from left to right, and the last one, i = 999, is odd, so the node ends
  // under `right`.
  EXPECT_EQ(wide->GetParent(), right.get());
  // Building attaches 100,000 nodes, so a thousand moves should take less. If each move visited
  // the whole subtree they would cost 1000 * 100,000, or 100 million, visits and go far past this
  // bound.
  EXPECT_LT(moves, build + 0.05);
}

#if GTEST_HAS_DEATH_TEST
// A ready callback that drops the new parent's last owner and then fails: the
// fatal line still names the parent. Freed memory is scribbled over, so a
// read of it shows in a plain build as well as under the sanitizers.
TEST(AddChildDeathTest, FailingReadyThatDroppedTheParentStillNamesIt) {
  // In this style the test program is started afresh for the child process and runs this test
  // again up to the EXPECT_EXIT, instead of going on from a fork of the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        mallopt(M_PERTURB, 0xA5);
        auto parent = MakeNamed("AParentWithANameLongerThanSixteen");
        const auto child = MakeNamed("child");
        child->OnReady([&parent] {
          // `parent` is captured by reference, so this resets the only owner while AddChild is
          // still running on that node. The name in the fatal line must therefore stay readable
          // after the parent is gone.
          parent.reset();
          return Error("gone");
        });
        Node* const raw = parent.get();
        raw->AddChild(child);
      },
      testing::ExitedWithCode(1),
      "^" + std::string(kStamp) + "Node\\(AParentWithANameLongerThanSixteen\\) AddChild: gone\n$");
}
#endif

// No processes to fork in the browser build's test runner.
#if GTEST_HAS_DEATH_TEST
TEST(AddChildDeathTest, FailingReadyEndsTheProcessWithOneFatalLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto root = MakeNamed("Root");
  const auto child = MakeNamed("Child");
  child->OnReady([] {
    sapling::core::Log("first ran");
    return NoError();
  });
  // The second of three callbacks fails. The pattern below covers the whole output from ^ to $, so
  // it proves that the first ran, that the third did not, and that exactly one fatal line was
  // written before the process ended with code 1.
  child->OnReady([] { return Error("texture missing"); });
  child->OnReady([] {
    sapling::core::Log("third ran");
    return NoError();
  });
  const std::string s(kStamp);
  EXPECT_EXIT(root->AddChild(child), testing::ExitedWithCode(1),
              "^" + s + "first ran\n" + s + "Node\\(Root\\) AddChild: texture missing\n$");
}

TEST(AddChildDeathTest, FailingReadyUnderAnUnnamedParent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Neither node has a name, so the parentheses in the expected line are empty; the message must
  // keep its shape all the same.
  const auto parent = NewNode();
  const auto child = NewNode();
  child->OnReady([] { return Error("x"); });
  EXPECT_EXIT(parent->AddChild(child), testing::ExitedWithCode(1),
              "^" + std::string(kStamp) + "Node\\(\\) AddChild: x\n$");
}
#endif

// ---------------------------------------------------------------------------
// Free and removeChild

TEST(Free, DetachesAndKeepsTheSiblingOrder) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto a = MakeNamed("a");
  const auto b = MakeNamed("b");
  const auto c = MakeNamed("c");
  const auto d = MakeNamed("d");
  for (const auto& n : {a, b, c, d}) {
    root->AddChild(n);
    n->OnUpdate(trace.Step(n->Name));
  }

  // b is taken from the middle so that a change of order would show: c moves from index 2 to 1 and
  // d from 3 to 2, while a stays first.
  const Error err = b->Free();
  ASSERT_FALSE(err.IsError()) << err.Message();
  EXPECT_EQ(b->GetParent(), nullptr);
  ASSERT_EQ(root->GetChildCount(), 3u);
  EXPECT_EQ(root->GetChild(0), a);
  EXPECT_EQ(root->GetChild(1), c);
  EXPECT_EQ(root->GetChild(2), d);

  ASSERT_FALSE(root->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("a", "c", "d"));
}

TEST(Free, WithoutAParentReturnsNoErrorAndChangesNothing) {
  const auto root = MakeNamed("root");
  const auto child = MakeNamed("child");
  root->AddChild(child);

  EXPECT_FALSE(root->Free().IsError());
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(child->GetParent(), root.get());

  ASSERT_FALSE(child->Free().IsError());
  // Freed twice: the second time there is nothing to leave.
  EXPECT_FALSE(child->Free().IsError());
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_EQ(root->GetChildCount(), 0u);
}

TEST(Free, LeavesOnlyTheLatestParent) {
  const auto first = MakeNamed("first");
  const auto second = MakeNamed("second");
  const auto child = MakeNamed("child");
  first->AddChild(child);
  second->AddChild(child);
  EXPECT_EQ(child->GetParent(), second.get());

  // Free follows the single parent link, which names `second`. The entry in the list of `first` is
  // left alone and goes on holding the child.
  ASSERT_FALSE(child->Free().IsError());
  EXPECT_EQ(second->GetChildCount(), 0u);
  EXPECT_EQ(first->GetChildCount(), 1u);
  EXPECT_EQ(child->GetParent(), nullptr);
}

TEST(Free, FreedSubtreeStaysIntactAndReadiesOnlyItsRootAgain) {
  Trace trace;
  const auto root = MakeNamed("root");
  const auto other = MakeNamed("other");
  const auto sub = MakeNamed("sub");
  const auto leaf = MakeNamed("leaf");
  sub->AddChild(leaf);
  root->AddChild(sub);
  // Registered after both attachments, so the trace starts empty and holds only what attaching the
  // freed subtree again causes. The leaf was not attached anew, so its ready callback stays silent
  // while its update callback runs.
  sub->OnReady(trace.Step("sub ready"));
  leaf->OnReady(trace.Step("leaf ready"));
  leaf->OnUpdate(trace.Step("leaf update"));

  ASSERT_FALSE(sub->Free().IsError());
  EXPECT_EQ(sub->GetChildCount(), 1u);
  EXPECT_EQ(leaf->GetParent(), sub.get());

  other->AddChild(sub);
  EXPECT_EQ(sub->GetParent(), other.get());
  ASSERT_FALSE(other->Update().IsError());
  EXPECT_THAT(trace.calls, ElementsAre("sub ready", "leaf update"));
}

TEST(RemoveChild, NotFoundErrorNamesTheTarget) {
  const auto root = MakeNamed("root");
  const auto kept = MakeNamed("kept");
  const auto stranger = MakeNamed("Stranger");
  const auto former = MakeNamed("Former");
  root->AddChild(kept);
  root->AddChild(former);
  // The two failing targets differ: one was a child here and has left, the other belongs to
  // another parent. Both must give the same error with their own name in it.
  ASSERT_FALSE(former->Free().IsError());
  const auto elsewhere = MakeNamed("elsewhere");
  elsewhere->AddChild(stranger);

  EXPECT_EQ(root->removeChild(stranger.get()).Message(),
            "Could not remove child 'Stranger', child not found on parent!");
  EXPECT_EQ(root->removeChild(former.get()).Message(),
            "Could not remove child 'Former', child not found on parent!");
  // A failed removal changes nothing, on either side.
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->GetChild(0), kept);
  EXPECT_EQ(stranger->GetParent(), elsewhere.get());
}

TEST(RemoveChild, FreeAfterTheParentDroppedTheEntryReturnsTheErrorAndKeepsTheLink) {
  const auto root = MakeNamed("root");
  // Node2D is used because the global position makes the remaining link visible. The child is at
  // (1, 2) and its parent at (10, 20), so the climb gives (11, 22) for as long as the link is
  // there.
  const auto parent = NewNode2D();
  parent->Name = "parent";
  parent->Position = {10, 20};
  const auto child = NewNode2D();
  child->Name = "Orphan";
  child->Position = {1, 2};
  root->AddChild(parent);
  parent->AddChild(child);

  // The parent side alone: the list lets go, the child's link is untouched.
  ASSERT_FALSE(parent->removeChild(child.get()).IsError());
  EXPECT_EQ(parent->GetChildCount(), 0u);
  EXPECT_EQ(child->GetParent(), parent.get());

  // Free asks the linked parent to remove the child, and that parent no longer lists it. The error
  // is passed on and the link is kept, so a failed Free leaves the node as it was.
  const Error err = child->Free();
  EXPECT_EQ(err.Message(), "Could not remove child 'Orphan', child not found on parent!");
  EXPECT_EQ(child->GetParent(), parent.get());
  EXPECT_EQ(child->GetGlobalPosition(), (sapling::core::Vector2{11, 22}));
  EXPECT_EQ(parent->GetChildCount(), 0u);
}

TEST(RemoveChild, RemovesTheSameObjectOnly) {
  const auto root = MakeNamed("root");
  const auto twinA = MakeNamed("twin");
  const auto twinB = MakeNamed("twin");
  // The twins are attached in this order and the second is freed. A match by name would find the
  // first one and leave twinB behind.
  root->AddChild(twinA);
  root->AddChild(twinB);
  // Same name, different object: the match is by identity.
  ASSERT_FALSE(twinB->Free().IsError());
  ASSERT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->GetChild(0), twinA);
}

TEST(ParentLink, DestroyedParentLeavesNoDanglingLink) {
  const auto child = MakeNamed("child");
  const auto other = MakeNamed("other");
  const auto held = MakeNamed("held");
  {
    const auto parent = MakeNamed("parent");
    parent->AddChild(child);
    parent->AddChild(held);
    // `parent` still lists held, but held's link names `other`. When `parent` is destroyed it may
    // clear only the links that point to itself.
    other->AddChild(held);  // held's parent is now `other`
    EXPECT_EQ(child->GetParent(), parent.get());
  }
  EXPECT_EQ(child->GetParent(), nullptr);
  EXPECT_TRUE(child->IsProcessing());
  // With the link cleared this is the same as freeing a node that never had a parent.
  EXPECT_FALSE(child->Free().IsError());
  // A node whose latest parent is still alive keeps that link.
  EXPECT_EQ(held->GetParent(), other.get());
}

TEST(ParentLink, DoesNotKeepTheParentAlive) {
  const auto child = MakeNamed("child");
  std::weak_ptr<Node> weakParent;
  {
    const auto parent = MakeNamed("parent");
    parent->AddChild(child);
    // The child outlives this block while the weak pointer only watches the parent. If the child's
    // link owned its parent, the parent would survive the end of the block.
    weakParent = parent;
  }
  EXPECT_TRUE(weakParent.expired());
}

TEST(Ready, FreeingItsOwnTemporaryNodeDuringAddChild) {
  const auto root = MakeNamed("root");
  // The flag is shared with the node and lives on after it, so it can still be read once the node
  // has been destroyed.
  const auto gone = std::make_shared<bool>(false);
  std::vector<std::string> seen;
  std::weak_ptr<Node> weak;
  {
    auto temp = std::make_shared<TrackedNode<>>(gone);
    weak = temp;
    // Holds a raw pointer to the node, because a shared one stored in the node's own callback
    // would keep it alive and the test would prove nothing.
    temp->OnReady([&seen, &gone, raw = temp.get()] {
      // This removes the entry the root has only just made. The node must still live until the
      // remaining ready callbacks have run, which is why both callbacks record "alive".
      Error err = raw->Free();
      seen.push_back(*gone ? "destroyed" : "alive");
      return err;
    });
    temp->OnReady([&seen, &gone] {
      seen.push_back(*gone ? "second: destroyed" : "second: alive");
      return NoError();
    });
    // The test gives up its own pointer here, so after the callback has freed the node nothing
    // outside the call holds it. It is destroyed by the time the statement ends.
    root->AddChild(std::move(temp));
  }
  EXPECT_THAT(seen, ElementsAre("alive", "second: alive"));
  EXPECT_TRUE(*gone);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(root->GetChildCount(), 0u);
}

// ---------------------------------------------------------------------------
// The node a pass was started on loses its last owner during the pass: the

TEST(Teardown, DroppingADeepChainReleasesEveryNode) {
  const std::size_t depth = DeepTreeDepth();
  std::weak_ptr<Node> deepest;
  std::weak_ptr<Node> middle;
  {
    const auto root = MakeNamed("root");
    std::size_t level = 0;
    // The result is stored in a weak pointer, so the chain is owned from the root down and by
    // nothing else.
    deepest = BuildChain(*root, depth, [&](std::size_t l) {
      auto node = NewNode();
      if (l == depth / 2) {
        middle = node;
      }
      level = l;
      return node;
    });
    // The levels passed to the callback end at `depth`; this makes sure the chain was built in
    // full before its teardown is judged.
    ASSERT_EQ(level, depth);
    ASSERT_FALSE(deepest.expired());
  }
  // A chain in which each destructor destroys the next would nest one call per level and could run
  // out of stack at this depth. Getting this far shows that the teardown copes with it, and the
  // middle and the end show that it went all the way.
  EXPECT_TRUE(middle.expired());
  EXPECT_TRUE(deepest.expired());
}

TEST(Teardown, DeepChainHeldHalfwayLosesOnlyItsUpperPart) {
  const std::size_t depth = DeepTreeDepth();
  std::weak_ptr<Node> top;
  std::weak_ptr<Node> deepest;
  std::shared_ptr<Node> middle;
  {
    const auto root = MakeNamed("root");
    deepest = BuildChain(*root, depth, [&](std::size_t level) {
      auto node = NewNode();
      if (level == 1) {
        top = node;
      }
      if (level == depth / 2) {
        // This extra owner must stop the teardown halfway: everything above goes with the root,
        // and this node and its subtree stay whole.
        middle = node;
      }
      return node;
    });
  }
  EXPECT_TRUE(top.expired());
  EXPECT_FALSE(deepest.expired());
  // The node above has been destroyed, so the link to it is cleared and the survivor is now a
  // root. Resetting the last owner then takes down the lower half as well.
  EXPECT_EQ(middle->GetParent(), nullptr);
  middle.reset();
  EXPECT_TRUE(deepest.expired());
}

TEST(Teardown, NodesAreDestroyedDepthFirstInChildOrder) {
  std::vector<std::string> order;
  class Named : public Node {
   public:
    // Keeps a reference to the caller's list, so the list has to outlive the nodes; `order` is
    // declared before any of them.
    explicit Named(std::vector<std::string>& log) : destroyed(log) {}
    // Name belongs to the base class, which is still intact while the derived destructor runs.
    ~Named() override { destroyed.push_back(Name); }
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;

   private:
    std::vector<std::string>& destroyed;
  };
  auto make = [&](const std::string& name) {
    auto node = std::make_shared<Named>(order);
    node->Name = name;
    return node;
  };
  {
    // Locals are released in reverse order, b and a first, but the lists still hold those two.
    // Destruction therefore starts when root, the last local, goes, and it decides the order: each
    // node is logged before its children, and a's whole subtree before b.
    auto root = make("root");
    auto a = make("a");
    auto b = make("b");
    root->AddChild(a);
    a->AddChild(make("a1"));
    a->AddChild(make("a2"));
    root->AddChild(b);
    b->AddChild(make("b1"));
  }
  EXPECT_THAT(order, ElementsAre("root", "a", "a1", "a2", "b", "b1"));
}

// ---------------------------------------------------------------------------
// Wide parents: removing children costs the same whatever their number.

constexpr std::size_t kWide = 160000;
// Linear work over this many children takes milliseconds; the quadratic
// removal this guards against took over ten seconds. The bound leaves room
// for a loaded machine and a sanitized build.
constexpr double kWideSeconds = 2.0;

// Returns an owner for each child, with index i matching the place in which it was attached. The
// tests use that index both to free a chosen child and to work out the expected order. While the
// result is held, freed children stay alive.
std::vector<std::shared_ptr<Node>> AttachMany(Node& parent, std::size_t count) {
  std::vector<std::shared_ptr<Node>> kids;
  kids.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    kids.push_back(NewNode());
    kids.back()->Name = std::to_string(i);
    parent.AddChild(kids.back());
  }
  return kids;
}

// `order` receives the number of children and must return each index from 0 to n - 1 exactly once.
// A missing index would leave a child behind and fail the final count of zero.
struct FreeOrder {
  const char* label;
  // The order in which the children of a wide parent are freed.
  std::function<std::vector<std::size_t>(std::size_t)> order;
};

class WideFreeTest : public testing::TestWithParam<FreeOrder> {};

TEST_P(WideFreeTest, FreeingOneByOneKeepsTheOthersInOrderAndIsFast) {
  const auto root = MakeNamed("root");
  const auto kids = AttachMany(*root, kWide);
  const std::vector<std::size_t> order = GetParam().order(kWide);
  std::vector<bool> freed(kWide, false);
  const double seconds = SecondsFor([&] {
    for (std::size_t k = 0; k < order.size(); ++k) {
      ASSERT_FALSE(kids[order[k]]->Free().IsError());
      freed[order[k]] = true;
      // True after 40000, 80000, 120000 and 160000 frees. The check walks all the children, so
      // doing it after each free would itself make the test quadratic.
      if (k % 40000 == 39999) {
        // The survivors, in attachment order, every so often.
        std::size_t live = 0;
        for (std::size_t i = 0; i < kWide; ++i) {
          if (!freed[i]) {
            // `live` counts the survivors found so far, which is the index the child must now
            // have. If children 0 and 1 are gone, kids[2] has to be at index 0. The freed ones may
            // leave no gap that a reader could see.
            ASSERT_EQ(root->GetChild(live), kids[i]) << "after " << k + 1 << " frees";
            ++live;
          }
        }
        ASSERT_EQ(root->GetChildCount(), live);
        ASSERT_EQ(root->GetChild(live), nullptr);
      }
    }
  });
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_LT(seconds, kWideSeconds);
}

INSTANTIATE_TEST_SUITE_P(Orders, WideFreeTest,
                         testing::Values(FreeOrder{"FirstToLast",
                                                   [](std::size_t n) {
                                                     std::vector<std::size_t> v(n);
                                                     std::iota(v.begin(), v.end(), 0);
                                                     return v;
                                                   }},
                                         FreeOrder{"LastToFirst",
                                                   [](std::size_t n) {
                                                     std::vector<std::size_t> v(n);
                                                     // Filling through reverse iterators puts 0 in the
                                                     // last place and n - 1 in the first, so the children
                                                     // are freed from the back.
                                                     std::iota(v.rbegin(), v.rend(), 0);
                                                     return v;
                                                   }},
                                         FreeOrder{"Scattered",
                                                   [](std::size_t n) {
                                                     // A fixed permutation: strides of a number
                                                     // prime to n.
                                                     std::vector<std::size_t> v(n);
                                                     for (std::size_t i = 0; i < n; ++i) {
                                                       // 7919 is prime and does not divide 160000, so the
                                                       // multiples modulo n hit each index once. The
                                                       // sequence starts 0, 7919, 15838 and wraps at i =
                                                       // 21, where 166299 % 160000 gives 6299. The largest
                                                       // product is about 1.27e9.
                                                       v[i] = (i * 7919) % n;
                                                     }
                                                     return v;
                                                   }}),
                         [](const testing::TestParamInfo<FreeOrder>& testCase) {
                           return std::string(testCase.param.label);
                         });

TEST(WideParent, EveryChildFreeingItselfInOnePass) {
  const auto root = MakeNamed("root");
  std::size_t ran = 0;
  {
    const auto kids = AttachMany(*root, kWide);
    for (const auto& kid : kids) {
      // The callback frees the node it is stored in, whose only owner by then is the root's list.
      // The pass has to keep the node alive until its callback returns, and must still visit each
      // of the others once while their entries vanish behind it.
      kid->OnUpdate([&ran, raw = kid.get()] {
        ++ran;
        return raw->Free();
      });
    }
  }  // the list holds them alone now
  // Declared outside the timed lambda so that its message can be reported afterwards.
  Error err;
  const double seconds = SecondsFor([&] { err = root->Update(); });
  EXPECT_FALSE(err.IsError()) << err.Message();
  EXPECT_EQ(ran, kWide);
  EXPECT_EQ(root->GetChildCount(), 0u);
  EXPECT_LT(seconds, kWideSeconds);
}

TEST(WideParent, ReadingEveryChildAfterOneFreeInsideAPass) {
  const auto root = MakeNamed("root");
  const auto kids = AttachMany(*root, kWide);
  const auto reader = MakeNamed("reader");
  root->AddChild(reader);
  // Mismatches are counted and checked once at the end, so a wrong order does not print up to
  // 160000 failures.
  std::size_t mismatches = 0;
  std::size_t count = 0;
  double seconds = 0;
  reader->OnUpdate([&] {
    if (Error err = kids[kWide / 3]->Free()) {
      return err;
    }
    seconds = SecondsFor([&] {
      // The list is read while the pass is still walking it, right after an entry has gone. If
      // each GetChild had to count its way past the gap from the start, this loop would be
      // quadratic.
      count = root->GetChildCount();
      for (std::size_t i = 0; i < count; ++i) {
        // Children after the freed one have moved up by one. kWide / 3 is 53333, so index 53332
        // holds kids[53332] and index 53333 holds kids[53334]. At the last index `want` equals
        // kWide, which is past the end of `kids` and stands for the reader.
        const std::size_t want = i < kWide / 3 ? i : i + 1;
        const auto got = root->GetChild(i);
        if (want < kWide ? got != kids[want] : got != reader) {
          ++mismatches;
        }
      }
    });
    return NoError();
  });
  ASSERT_FALSE(root->Update().IsError());
  EXPECT_EQ(count, kWide);  // one freed, the reader added
  EXPECT_EQ(mismatches, 0u);
  EXPECT_LT(seconds, kWideSeconds);
  EXPECT_EQ(root->GetChild(kWide - 1), reader);
}

TEST(RemoveChild, TakesTheFirstEntryOfANodeListedTwice) {
  // [x, y, x]: the first x goes, whichever attachment is the latest.
  const auto root = MakeNamed("root");
  const auto x = MakeNamed("x");
  const auto y = MakeNamed("y");
  root->AddChild(x);
  root->AddChild(y);
  root->AddChild(x);
  // The latest attachment put x at the end, yet the entry at the front is the one that goes. What
  // remains is [y, x], so the two checks below would fail if the last entry had been taken.
  ASSERT_FALSE(x->Free().IsError());
  ASSERT_EQ(root->GetChildCount(), 2u);
  EXPECT_EQ(root->GetChild(0), y);
  EXPECT_EQ(root->GetChild(1), x);
  // And with a third node in another parent too.
  const auto other = MakeNamed("other");
  other->AddChild(y);  // y: in root and other, its parent now other
  // y's link names `other`, so Free would have left that parent. Calling removeChild on root must
  // find y by its entry there and leave the one in `other` alone.
  ASSERT_FALSE(root->removeChild(y.get()).IsError());
  EXPECT_EQ(root->GetChildCount(), 1u);
  EXPECT_EQ(root->GetChild(0), x);
  EXPECT_EQ(other->GetChildCount(), 1u);
}

TEST(RemoveChild, PlacesStayRightAfterTheListIsCompacted) {
  // Frees that leave holes, a pass that compacts them, then more frees by
  // the places the children keep.
  const auto root = MakeNamed("root");
  const auto kids = AttachMany(*root, 10);
  // Of the children 0 to 9 this leaves 0, 2, 3, 6, 7, 8, 9, with one single gap and one of two
  // entries next to each other.
  for (std::size_t i : {1U, 4U, 5U}) {
    ASSERT_FALSE(kids[i]->Free().IsError());
  }
  ASSERT_FALSE(root->Update().IsError());
  // Takes the last, the first and one from the middle, each of which has another place than at the
  // start or next to a former gap. If a stale place were used, the wrong child would go; the right
  // result is 2, 3, 7, 8.
  for (std::size_t i : {9U, 0U, 6U}) {
    ASSERT_FALSE(kids[i]->Free().IsError());
  }
  std::vector<std::shared_ptr<sapling::node::INode>> left;
  for (std::size_t i = 0; i < root->GetChildCount(); ++i) {
    left.push_back(root->GetChild(i));
  }
  EXPECT_THAT(left, ElementsAre(kids[2], kids[3], kids[7], kids[8]));
  // A node moved away and back is found in its new place.
  ASSERT_FALSE(kids[2]->Free().IsError());
  // kids[2] was first and is now appended, giving 3, 7, 8, 2. Freeing it again must use the new
  // place at the end; going by the old one would remove kids[3], which the last check expects to
  // find first.
  root->AddChild(kids[2]);
  ASSERT_FALSE(kids[2]->Free().IsError());
  EXPECT_EQ(root->GetChildCount(), 3u);
  EXPECT_EQ(root->GetChild(0), kids[3]);
}

}  // namespace
