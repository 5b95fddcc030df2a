// Where the makers put nodes: the slot pool on its own (order, reuse, slabs
// given back, many threads), and nodes made through it in trees that are
// changed and dropped while they are walked, on one thread and on many.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/node_pool.hpp"
#include "sapling/core/frame_delta.hpp"
#include "sapling/node/animated_sprite2d.hpp"
#include "sapling/node/label.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/node/shape2d.hpp"
#include "sapling/node/sprite2d.hpp"
#include "support/recording_renderer.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define POOL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POOL_TEST_ASAN 1
#endif
#endif
#if defined(POOL_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

namespace core = sapling::core;
namespace node = sapling::node;
using node::detail::NodePool;
using node::detail::NodePoolBypassed;
using node::detail::SlotPool;
using testing_support::FakeTexture;
using testing_support::RecordingRenderer;

auto Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// ---------------------------------------------------------------------------
// The pool on its own.

class SlotPoolSizes : public testing::TestWithParam<std::size_t> {};

// Slots made in a row follow each other in memory, a slot's size apart, and
// none overlaps another; given back, they leave the pool with one spare slab.
TEST_P(SlotPoolSizes, SlotsComeInAddressOrderAlignedAndApart) {
  const std::size_t bytes = GetParam();
  const std::size_t slot =
      bytes <= SlotPool::kSmallSlot
          ? SlotPool::kSmallSlot
          : (bytes + SlotPool::kSlotAlign - 1) / SlotPool::kSlotAlign * SlotPool::kSlotAlign;
  const std::size_t perSlab = (SlotPool::kSlabBytes - SlotPool::kSlotAlign) / slot;
  SlotPool pool;
  std::vector<void*> slots;
  for (std::size_t i = 0; i < perSlab * 3; ++i) {
    slots.push_back(pool.Allocate(bytes));
    ASSERT_EQ(Address(slots.back()) % std::min(slot, SlotPool::kSlotAlign), 0U);
    std::memset(slots.back(), static_cast<int>(i & 0xFF), bytes);
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (i % perSlab != 0) {
      EXPECT_EQ(Address(slots[i]), Address(slots[i - 1]) + slot) << "slot " << i;
    }
    const auto* const bytesOf = static_cast<const unsigned char*>(slots[i]);
    ASSERT_EQ(bytesOf[0], i & 0xFF) << "slot " << i << " was handed out twice";
    ASSERT_EQ(bytesOf[bytes - 1], i & 0xFF) << "slot " << i << " was handed out twice";
  }
  EXPECT_EQ(pool.Slabs(), 3U);
  EXPECT_EQ(pool.LiveSlots(), slots.size());
  for (void* s : slots) {
    pool.Deallocate(s, bytes);
  }
  EXPECT_EQ(pool.LiveSlots(), 0U);
  EXPECT_EQ(pool.Slabs(), 1U);  // the spare
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlotPoolSizes,
                         testing::Values(1, 24, 32, 33, 64, 65, 192, 320, 1000, 1024));

// A slab that has been emptied is filled from its first slot again, in
// address order, whatever order its slots came back in; one that still holds
// slots hands out the freed ones first.
TEST(SlotPool, ReusesFreedSlotsAndRefillsAnEmptiedSlabInOrder) {
  SlotPool pool;
  std::vector<void*> first;
  first.reserve(10);
  for (int i = 0; i < 10; ++i) {
    first.push_back(pool.Allocate(192));
  }
  pool.Deallocate(first[3], 192);
  EXPECT_EQ(pool.Allocate(192), first[3]);
  for (int i = 9; i >= 0; --i) {
    pool.Deallocate(first[static_cast<std::size_t>(i)], 192);
  }
  std::vector<void*> again;
  again.reserve(10);
  for (int i = 0; i < 10; ++i) {
    again.push_back(pool.Allocate(192));
  }
  EXPECT_EQ(again, first);
  for (void* s : again) {
    pool.Deallocate(s, 192);
  }
  EXPECT_EQ(pool.Slabs(), 1U);
}

// Slots made on many threads and freed on others: no slot is handed out
// twice while held (each holds its maker's stamp until it is freed), and the
// counts come back to nothing.
TEST(SlotPool, ManyThreadsMakeAndFreeEachOthersSlots) {
  SlotPool pool;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  constexpr std::size_t kSizes[] = {64, 192, 320};
  std::mutex handOver;
  std::vector<std::pair<void*, std::size_t>> passed;  // made by one thread, freed by the next taker
  std::atomic<int> clashes{0};
  auto stamp = [](int thread, int round) {
    return (static_cast<std::uint64_t>(thread) << 32U) | static_cast<std::uint32_t>(round);
  };
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<void*, std::uint64_t>> mine;
      // A slot of this thread's still holds the stamp it was given; then it goes back.
      const auto giveBack = [&](void* old, std::uint64_t oldMark) {
        std::uint64_t seen = 0;
        std::memcpy(&seen, old, sizeof(seen));
        if (seen != oldMark) {
          ++clashes;
        }
        const auto r0 = static_cast<int>(oldMark & 0xFFFFFFFFU);
        pool.Deallocate(old, kSizes[static_cast<std::size_t>(r0 + t) % 3]);
      };
      for (int r = 0; r < kRounds; ++r) {
        const std::size_t bytes = kSizes[static_cast<std::size_t>(r + t) % 3];
        void* slot = pool.Allocate(bytes);
        const std::uint64_t mark = stamp(t, r);
        std::memcpy(slot, &mark, sizeof(mark));
        std::memcpy(static_cast<char*>(slot) + bytes - sizeof(mark), &mark, sizeof(mark));
        if (r % 3 == 0) {
          const std::lock_guard<std::mutex> held(handOver);
          passed.emplace_back(slot, bytes);
          if (passed.size() > 64) {
            auto [other, otherBytes] = passed.front();
            passed.erase(passed.begin());
            pool.Deallocate(other, otherBytes);
          }
          continue;
        }
        mine.emplace_back(slot, mark);
        if (mine.size() > 32 || r % 7 == 0) {
          const auto [old, oldMark] = mine[mine.size() / 2];
          mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(mine.size() / 2));
          giveBack(old, oldMark);
        }
      }
      for (const auto& [old, oldMark] : mine) {
        giveBack(old, oldMark);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (auto [slot, bytes] : passed) {
    pool.Deallocate(slot, bytes);
  }
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(pool.LiveSlots(), 0U);
  EXPECT_LE(pool.Slabs(), 3U);  // a spare per size at most
}

#if defined(POOL_TEST_ASAN)
// A slot given back is out of bounds to its former owner.
TEST(SlotPool, FreedSlotsArePoisoned) {
  SlotPool pool;
  void* a = pool.Allocate(192);
  void* b = pool.Allocate(192);
  EXPECT_FALSE(__asan_region_is_poisoned(a, 192));
  pool.Deallocate(a, 192);
  EXPECT_TRUE(__asan_address_is_poisoned(a));
  EXPECT_TRUE(__asan_address_is_poisoned(static_cast<char*>(a) + 191));
  EXPECT_FALSE(__asan_region_is_poisoned(b, 192));
  void* c = pool.Allocate(192);  // a's slot again
  EXPECT_EQ(c, a);
  EXPECT_FALSE(__asan_region_is_poisoned(c, 192));
  pool.Deallocate(b, 192);
  pool.Deallocate(c, 192);
}

TEST(SlotPoolDeathTest, ReadingAFreedSlotIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SlotPool pool;
        auto* const keep = static_cast<volatile char*>(pool.Allocate(192));
        auto* const slot = static_cast<volatile char*>(pool.Allocate(192));
        pool.Deallocate(const_cast<char*>(slot), 192);
        std::printf("%d %d\n", slot[100], keep[0]);
      },
      "use-after-poison");
}

// The makers' nodes are plain allocations here, so a node read after its
// last owner let go is reported as a use after free, with both stacks.
TEST(NodePoolDeathTest, ReadingADroppedNodeIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto made = node::NewSprite2D(nullptr);
        made->Name = "a name long enough to live out of line";
        node::Sprite2D* const raw = made.get();
        made.reset();
        std::printf("%zu\n", raw->Name.size());
      },
      "heap-use-after-free");
}
#endif

// ---------------------------------------------------------------------------
// Nodes made by the makers.

struct KindCase {
  const char* name;
  std::size_t size;  // of the kind
  std::function<std::shared_ptr<node::Node>()> make;
};

class MadeInARow : public testing::TestWithParam<KindCase> {};

// Nodes made one after another lie one after another, a node's size apart
// (their control blocks are elsewhere), so a walk over them reads memory in
// order.
TEST_P(MadeInARow, LieInARow) {
  if (NodePoolBypassed()) {
    GTEST_SKIP() << "nodes take plain allocations under this tool";
  }
  std::vector<std::shared_ptr<node::Node>> made;
  made.reserve(400);
  for (int i = 0; i < 400; ++i) {
    made.push_back(GetParam().make());
  }
  std::vector<std::ptrdiff_t> steps;
  for (std::size_t i = 1; i < made.size(); ++i) {
    steps.push_back(
        static_cast<std::ptrdiff_t>(Address(made[i].get()) - Address(made[i - 1].get())));
  }
  std::vector<std::ptrdiff_t> sorted = steps;
  std::sort(sorted.begin(), sorted.end());
  const std::ptrdiff_t usual = sorted[sorted.size() / 2];
  // Whole lines, nothing between.
  EXPECT_EQ(usual, static_cast<std::ptrdiff_t>((GetParam().size + 63) / 64 * 64));
  // Only where a slab ends does the step differ.
  const auto others = static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [usual](std::ptrdiff_t s) { return s != usual; }));
  EXPECT_LE(others, made.size() * static_cast<std::size_t>(usual) / SlotPool::kSlabBytes + 2);
  for (const auto& n : made) {
    EXPECT_EQ(Address(n.get()) % 64, 0U);
  }
}

std::shared_ptr<FakeTexture> Texture() { return std::make_shared<FakeTexture>(64, 32); }

INSTANTIATE_TEST_SUITE_P(
    Kinds, MadeInARow,
    testing::Values(KindCase{"Node", sizeof(node::Node), [] { return node::NewNode(); }},
                    KindCase{"Node2D", sizeof(node::Node2D), [] { return node::NewNode2D(); }},
                    KindCase{"Sprite2D", sizeof(node::Sprite2D),
                             [] { return node::NewSprite2D(Texture()); }},
                    KindCase{"AnimatedSprite2D", sizeof(node::AnimatedSprite2D),
                             [] { return node::NewAnimatedSprite2D(Texture()); }},
                    KindCase{"Label", sizeof(node::Label), [] { return node::NewLabel("text"); }},
                    KindCase{"Shape2D", sizeof(node::Shape2D),
                             [] {
                               return node::NewRectShape2D({4, 4}, {});
                             }}),
    [](const testing::TestParamInfo<KindCase>& testCase) {
      return std::string(testCase.param.name);
    });

testing::AssertionResult Ok(const core::Error& err) {
  if (err) {
    return testing::AssertionFailure() << err.Message();
  }
  return testing::AssertionSuccess();
}

// Nodes made on one thread, walked there, and dropped on another, whole
// trees at a time, with every slot given back.
TEST(NodePool, TreesMadeOnOneThreadAndDroppedOnAnother) {
  const std::size_t before = NodePool().LiveSlots();
  std::mutex lock;
  std::vector<std::shared_ptr<node::Node>> trees;
  std::atomic<std::uint64_t> ran{0};
  std::thread maker([&] {
    for (int t = 0; t < 20; ++t) {
      auto root = node::NewNode();
      for (int i = 0; i < 500; ++i) {
        auto child = i % 2 == 0 ? std::shared_ptr<node::Node>(node::NewNode2D())
                                : std::shared_ptr<node::Node>(node::NewSprite2D(nullptr));
        child->OnUpdate([&ran] {
          ++ran;
          return core::NoError();
        });
        root->AddChild(child);
      }
      ASSERT_TRUE(Ok(root->Update()));
      const std::lock_guard<std::mutex> held(lock);
      trees.push_back(std::move(root));
    }
  });
  maker.join();
  std::thread dropper([&] {
    const std::lock_guard<std::mutex> held(lock);
    trees.clear();
  });
  dropper.join();
  EXPECT_EQ(ran.load(), 20U * 500U);
  EXPECT_EQ(NodePool().LiveSlots(), before);
}

// Eight threads build, walk and tear down trees of every kind at once, and
// hand half of their nodes to the next thread to drop.
TEST(NodePool, ManyThreadsMakeWalkAndDropNodesAtOnce) {
  const std::size_t before = NodePool().LiveSlots();
  constexpr int kThreads = 8;
  std::mutex lock;
  std::vector<std::shared_ptr<node::Node>> handed;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto texture = Texture();
      RecordingRenderer renderer;
      for (int round = 0; round < 30; ++round) {
        auto root = node::NewNode();
        std::uint64_t updates = 0;
        for (int i = 0; i < 300; ++i) {
          std::shared_ptr<node::Node> child;
          switch ((i + t) % 4) {
            case 0:
              child = node::NewNode();
              break;
            case 1:
              child = node::NewSprite2D(texture);
              break;
            case 2:
              child = node::NewAnimatedSprite2D(texture);
              break;
            default:
              child = node::NewNode2D();
              break;
          }
          child->OnUpdate([&updates] {
            ++updates;
            return core::NoError();
          });
          root->AddChild(child);
          if (i % 2 == 0) {
            const std::lock_guard<std::mutex> held(lock);
            handed.push_back(child);
          }
        }
        if (root->Update() || root->Draw(renderer) || updates != 300) {
          ++failures;
        }
        {
          const std::lock_guard<std::mutex> held(lock);
          // Another thread's nodes, or ours: dropped here either way.
          if (handed.size() > 1000) {
            handed.erase(handed.begin(), handed.begin() + 500);
          }
        }
        root.reset();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  handed.clear();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(NodePool().LiveSlots(), before);
}

// Every node of a slab frees itself from its own update callback, and the
// last one drops the root's other owner: the walk keeps them all until it
// ends, then the slab empties, and nodes made next take its slots.
TEST(NodePool, SlabEmptiedWhileAWalkHoldsItsNodes) {
  const std::size_t before = NodePool().LiveSlots();
  auto root = node::NewNode();
  std::weak_ptr<node::Node> watchRoot = root;
  std::vector<std::weak_ptr<node::Node>> children;
  std::size_t liveDuringLast = 0;
  std::shared_ptr<node::Node> other = root;
  for (int i = 0; i < 200; ++i) {
    auto child = node::NewNode();
    node::Node* const raw = child.get();
    child->OnUpdate([raw, i, &other, &liveDuringLast] {
      if (auto err = raw->Free()) {
        return err;
      }
      if (i == 199) {
        liveDuringLast = NodePool().LiveSlots();
        other.reset();
      }
      return core::NoError();
    });
    children.push_back(child);
    root->AddChild(std::move(child));
  }
  node::Node* const rawRoot = root.get();
  root.reset();  // `other` and then the pass hold it
  ASSERT_TRUE(Ok(rawRoot->Update()));
  EXPECT_TRUE(watchRoot.expired());
  for (const auto& weak : children) {
    EXPECT_TRUE(weak.expired());
  }
  if (!NodePoolBypassed()) {
    // Node and control block each.
    EXPECT_EQ(liveDuringLast, before + (std::size_t{2} * 201))
        << "a node freed during the walk was released in it";
  }
  // A weak link keeps the control block's slot (the node's went with its
  // last owner): let go of them too.
  children.clear();
  watchRoot.reset();
  EXPECT_EQ(NodePool().LiveSlots(), before);
  // The slots again, for new nodes that must start clean.
  auto fresh = node::NewNode();
  EXPECT_EQ(fresh->GetChildCount(), 0U);
  EXPECT_TRUE(fresh->IsProcessing());
  EXPECT_EQ(fresh->GetParent(), nullptr);
}

// A node that drops itself (its last owner is its own callback) and a
// subtree torn down by a callback of the node above it.
TEST(NodePool, NodesDroppedFromInsideTheirOwnCallbacks) {
  const std::size_t before = NodePool().LiveSlots();
  auto root = node::NewNode();
  int afterRan = 0;
  {
    auto self = node::NewSprite2D(nullptr);
    auto holder = std::make_shared<std::shared_ptr<node::Sprite2D>>(self);
    self->OnUpdate([holder] {
      auto keep = std::move(*holder);  // the only owner besides the list
      return keep->Free();             // the list lets go when the walk ends
    });
    root->AddChild(self);
    auto parent = node::NewNode2D();
    for (int i = 0; i < 50; ++i) {
      parent->AddChild(node::NewNode());
    }
    node::Node2D* const rawParent = parent.get();
    parent->OnUpdate([rawParent] { return rawParent->Free(); });
    root->AddChild(std::move(parent));
    auto after = node::NewNode();
    after->OnUpdate([&afterRan] {
      ++afterRan;
      return core::NoError();
    });
    root->AddChild(std::move(after));
  }
  ASSERT_TRUE(Ok(root->Update()));
  ASSERT_TRUE(Ok(root->Update()));
  EXPECT_EQ(afterRan, 2);
  EXPECT_EQ(root->GetChildCount(), 1U);
  root.reset();
  EXPECT_EQ(NodePool().LiveSlots(), before);
}

// Animated sprites among other kinds in one list, with entries removed and
// the list compacted between and during walks: each entry's hint must stay
// with its node (under the undefined-behavior sanitizer, a hint left on
// another kind's entry is a bad downcast), and every sprite animates.
TEST(NodePool, AnimatedSpritesAmongOtherKindsThroughRemovals) {
  auto texture = Texture();
  auto root = node::NewNode();
  std::vector<std::shared_ptr<node::AnimatedSprite2D>> animated;
  std::vector<std::shared_ptr<node::Node>> others;
  for (int i = 0; i < 120; ++i) {
    if (i % 3 == 0) {
      auto sprite = node::NewAnimatedSprite2D(texture);
      ASSERT_TRUE(Ok(
          sprite->AddClip("walk", {.Frames = node::GridFrames({0, 0, 64, 32}, 4, 2), .Fps = 10})));
      ASSERT_TRUE(Ok(sprite->Play("walk")));
      animated.push_back(sprite);
      root->AddChild(sprite);
    } else {
      auto plain = i % 2 == 0 ? std::shared_ptr<node::Node>(node::NewNode())
                              : std::shared_ptr<node::Node>(node::NewSprite2D(texture));
      node::Node* const raw = plain.get();
      if (i % 4 == 1) {
        plain->OnUpdate([raw] { return raw->Free(); });  // leaves a hole mid-walk
      }
      others.push_back(plain);
      root->AddChild(std::move(plain));
    }
  }
  // Removed outside a walk too, so the list compacts then as well.
  for (std::size_t i = 0; i < others.size(); i += 5) {
    ASSERT_TRUE(Ok(others[i]->Free()));
  }
  core::PublishFrameDelta(0.1);
  for (int pass = 0; pass < 3; ++pass) {
    ASSERT_TRUE(Ok(root->Update()));
  }
  core::ClearFrameDelta();
  for (const auto& sprite : animated) {
    EXPECT_EQ(sprite->GetFrame(), 3U);
  }
}

// A game's own kind made with std::make_shared, in a tree with the makers'
// nodes: it takes no slot, its overrides run, and it outlives the tree.
class GameSprite : public node::Sprite2D {
 public:
  using Sprite2D::Sprite2D;
  core::Error Update() override {
    ++updates;
    return Sprite2D::Update();
  }
  int updates = 0;
};

TEST(NodePool, GameKindsMadeWithMakeSharedLiveBesidePooledOnes) {
  const std::size_t before = NodePool().LiveSlots();
  auto own = std::make_shared<GameSprite>(Texture());
  EXPECT_EQ(NodePool().LiveSlots(), before);
  {
    auto root = node::NewNode();
    root->AddChild(node::NewSprite2D(nullptr));
    root->AddChild(own);
    root->AddChild(node::NewSprite2D(nullptr));
    ASSERT_TRUE(Ok(root->Update()));
    RecordingRenderer renderer;
    ASSERT_TRUE(Ok(root->Draw(renderer)));
    EXPECT_EQ(own->updates, 1);
  }
  EXPECT_EQ(own->GetParent(), nullptr);
  EXPECT_EQ(NodePool().LiveSlots(), before);
}

long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A million nodes made and dropped, twice: the second tree takes the first
// one's memory (the process's peak does not grow by another tree), and the
// pool gives its slabs back each time.
TEST(NodePool, AMillionNodesMadeAndDroppedTwice) {
  const std::size_t count = NodePoolBypassed() ? 100000 : 1000000;
  const std::size_t slabsBefore = NodePool().Slabs();
  std::size_t slabsAtPeak[2] = {0, 0};
  long peakKiB[2] = {0, 0};
  for (int round = 0; round < 2; ++round) {
    auto root = node::NewNode();
    for (std::size_t i = 0; i < count; ++i) {
      root->AddChild(node::NewNode());
    }
    ASSERT_TRUE(Ok(root->Update()));
    slabsAtPeak[round] = NodePool().Slabs();
    root.reset();
    peakKiB[round] = PeakResidentKiB();
    EXPECT_LE(NodePool().Slabs(), slabsBefore + 2)
        << "round " << round;  // a spare for nodes, one for counts
  }
  std::printf("%zu nodes: %zu slabs at the peak of each round; peak resident %ld then %ld KiB\n",
              count, slabsAtPeak[0], peakKiB[0], peakKiB[1]);
  EXPECT_EQ(slabsAtPeak[0], slabsAtPeak[1]);
  if (NodePoolBypassed()) {
    return;  // the tool keeps freed blocks aside for a while, by design
  }
  // A tree's worth of nodes and counts would add count * 160 bytes.
  EXPECT_LT(peakKiB[1] - peakKiB[0], static_cast<long>(count * 192 / 1024 / 4));
}

}  // namespace
