// The child list on its own: order, constant-time places kept through
// compaction, holes and deferred release during walks, reading by index.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "node/child_list.hpp"
#include "sapling/node/node.hpp"
#include "support/tree_helpers.hpp"

namespace {

using sapling::node::INode;
using sapling::node::NewNode;
using sapling::node::Node;
using sapling::node::detail::ChildList;

// Places the list reports, by node.
std::map<const INode*, std::uint32_t>& Places() {
  static std::map<const INode*, std::uint32_t> places;
  return places;
}
void RecordPlace(INode& child, std::uint32_t place) noexcept { Places()[&child] = place; }

class ChildListTest : public testing::Test {
 protected:
  void SetUp() override { Places().clear(); }

  // Appends `count` fresh nodes, held by the list only, and remembers them.
  void Fill(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto node = NewNode();
      nodes.push_back(node.get());
      weak.push_back(node);
      const std::uint32_t place = list.Append(std::move(node));
      Places()[nodes.back()] = place;
    }
  }
  std::vector<INode*> Live() const {
    std::vector<INode*> out;
    for (std::size_t i = 0; i < list.Count(); ++i) {
      out.push_back(list.Get(i).get());
    }
    return out;
  }
  // Every live node's recorded place is where it really is.
  void ExpectPlacesRight() const {
    for (std::size_t i = 0; i < list.Slots(); ++i) {
      if (INode* node = list.Slot(i)) {
        EXPECT_EQ(Places().at(node), i);
      }
    }
  }

  ChildList list{&RecordPlace};
  std::vector<INode*> nodes;
  std::vector<std::weak_ptr<Node>> weak;
};

TEST_F(ChildListTest, AppendKeepsOrderAndReturnsPlaces) {
  Fill(3);
  EXPECT_THAT(Live(), testing::ElementsAre(nodes[0], nodes[1], nodes[2]));
  EXPECT_EQ(Places().at(nodes[2]), 2u);
  EXPECT_EQ(list.Get(3), nullptr);
  EXPECT_EQ(list.PlaceOf(nodes[1], 1), 1u);
  EXPECT_EQ(list.PlaceOf(nodes[1], ChildList::kNoPlace), 1u);
  EXPECT_EQ(list.PlaceOf(nodes[1], 0), 1u);  // a wrong hint is searched past
}

TEST_F(ChildListTest, RemoveOutsideAWalkReleasesAtOnceAndKeepsPlacesRight) {
  Fill(10);
  // Every other one, from the front, by its place: compaction moves the rest.
  for (std::size_t i = 0; i < 10; i += 2) {
    ASSERT_TRUE(list.Remove(nodes[i], Places().at(nodes[i])));
    EXPECT_TRUE(weak[i].expired());
    ExpectPlacesRight();
  }
  EXPECT_THAT(Live(), testing::ElementsAre(nodes[1], nodes[3], nodes[5], nodes[7], nodes[9]));
  EXPECT_TRUE(list.Remove(nodes[1], Places().at(nodes[1])));
  EXPECT_FALSE(list.Remove(nodes[1], 0));  // gone after once
  EXPECT_THAT(Live(), testing::ElementsAre(nodes[3], nodes[5], nodes[7], nodes[9]));
}

TEST_F(ChildListTest, StalePlaceOrNoPlaceIsSearched) {
  Fill(4);
  EXPECT_TRUE(list.Remove(nodes[2], 0));  // entry 0 is someone else
  EXPECT_TRUE(list.Remove(nodes[3], ChildList::kNoPlace));
  EXPECT_THAT(Live(), testing::ElementsAre(nodes[0], nodes[1]));
}

TEST_F(ChildListTest, NodeListedTwiceLosesItsFirstEntry) {
  Fill(2);
  auto twice = NewNode();
  list.Append(twice);
  list.Append(twice);
  ASSERT_EQ(list.Count(), 4u);
  EXPECT_TRUE(list.Remove(twice.get(), ChildList::kNoPlace));
  EXPECT_THAT(Live(), testing::ElementsAre(nodes[0], nodes[1], twice.get()));
}

TEST_F(ChildListTest, NotListedIsRefused) {
  Fill(2);
  const auto stranger = NewNode();
  EXPECT_FALSE(list.Remove(stranger.get(), 0));
  EXPECT_FALSE(list.Remove(nullptr, 0));
  EXPECT_EQ(list.Count(), 2u);
}

TEST_F(ChildListTest, RemovalDuringAWalkLeavesAHoleAndKeepsTheNodeUntilTheOutermostWalkEnds) {
  Fill(5);
  list.BeginWalk();
  list.BeginWalk();  // a nested walk over the same list
  ASSERT_TRUE(list.Remove(nodes[1], Places().at(nodes[1])));
  ASSERT_TRUE(list.Remove(nodes[4], Places().at(nodes[4])));
  // Places of the others stay where the walks index them; the removed are holes.
  EXPECT_EQ(list.Slots(), 5u);
  EXPECT_EQ(list.Slot(1), nullptr);
  EXPECT_EQ(list.Slot(2), nodes[2]);
  EXPECT_FALSE(weak[1].expired());
  EXPECT_THAT(Live(), testing::ElementsAre(nodes[0], nodes[2], nodes[3]));
  list.EndWalk();
  EXPECT_FALSE(weak[1].expired());  // the outer walk still runs
  EXPECT_EQ(list.Slots(), 5u);
  list.EndWalk();
  EXPECT_TRUE(weak[1].expired());
  EXPECT_TRUE(weak[4].expired());
  EXPECT_EQ(list.Slots(), 3u);
  ExpectPlacesRight();
}

// Each entry's hint stays with its node wherever the entry moves: trailing
// holes trimmed, the list compacted outside a walk and at a walk's end.
TEST_F(ChildListTest, HintsMoveWithTheirEntries) {
  std::map<const INode*, std::uint8_t> hintOf;
  for (std::size_t i = 0; i < 40; ++i) {
    auto node = NewNode();
    nodes.push_back(node.get());
    weak.push_back(node);
    hintOf[node.get()] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::uint32_t place = list.Append(std::move(node), hintOf[nodes.back()]);
    Places()[nodes.back()] = place;
  }
  const auto expectHintsRight = [&] {
    for (std::size_t i = 0; i < list.Slots(); ++i) {
      if (INode* node = list.Slot(i)) {
        EXPECT_EQ(list.Hint(i), hintOf.at(node)) << "entry " << i;
      }
    }
  };
  ASSERT_TRUE(list.Remove(nodes[39], Places().at(nodes[39])));  // a trailing one
  for (std::size_t i = 0; i < 30; i += 3) {
    ASSERT_TRUE(list.Remove(nodes[i], Places().at(nodes[i])));
    expectHintsRight();
  }
  list.BeginWalk();
  for (std::size_t i = 1; i < 38; i += 4) {
    if (!weak[i].expired()) {
      ASSERT_TRUE(list.Remove(nodes[i], Places().at(nodes[i])));
    }
  }
  expectHintsRight();
  list.EndWalk();
  expectHintsRight();
  auto last = NewNode();
  hintOf[last.get()] = 0xEE;
  const std::uint32_t place = list.Append(last, 0xEE);
  EXPECT_EQ(list.Hint(place), 0xEE);
  expectHintsRight();
}

TEST_F(ChildListTest, ReadingInOrderPastHolesIsLinear) {
  constexpr std::size_t kCount = 100000;
  Fill(kCount);
  list.BeginWalk();
  ASSERT_TRUE(list.Remove(nodes[0], 0));
  // One step each: quadratic here would be 5e9 steps.
  std::size_t seen = 0;
  for (std::size_t i = 0; i < list.Count(); ++i) {
    seen += list.Get(i).get() == nodes[i + 1] ? 1 : 0;
  }
  EXPECT_EQ(seen, kCount - 1);
  list.EndWalk();
}

TEST_F(ChildListTest, ForEachHeldIncludesNodesRemovedDuringAWalk) {
  Fill(3);
  list.BeginWalk();
  ASSERT_TRUE(list.Remove(nodes[0], 0));
  std::vector<INode*> held;
  list.ForEachHeld([&](INode& node) { held.push_back(&node); });
  EXPECT_THAT(held, testing::UnorderedElementsAre(nodes[0], nodes[1], nodes[2]));
  list.EndWalk();
}

TEST(ChildListRelease, DroppingADeepChainOfListsNeedsNoStack) {
  // Each node's list holds the next node: a million nested lists.
  const std::size_t depth = testing_support::DeepTreeDepth();
  std::weak_ptr<Node> deepest;
  {
    auto top = NewNode();
    Node* at = top.get();
    for (std::size_t i = 0; i < depth; ++i) {
      auto next = NewNode();
      Node* const raw = next.get();
      at->AddChild(std::move(next));
      at = raw;
    }
    deepest = at->weak_from_this();
  }
  EXPECT_TRUE(deepest.expired());
}

}  // namespace
