// The tree fuzzer as a property test: fixed seeds, so any failure names a
// seed and a step that reproduce it exactly.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "fuzz/tree_fuzz.hpp"

namespace {

constexpr std::uint64_t kFirstSeed = 20240601;
constexpr int kSeeds = 400;
constexpr std::size_t kStepsPerSeed = 300;

TEST(TreeFuzz, RandomOperationSequencesKeepTreeAndModelInStep) {
  treefuzz::Stats total;
  for (int i = 0; i < kSeeds; ++i) {
    const std::uint64_t seed = kFirstSeed + static_cast<std::uint64_t>(i);
    treefuzz::SeededSource source(seed);
    treefuzz::Options options;
    options.maxSteps = kStepsPerSeed;
    const treefuzz::Result result = treefuzz::Run(source, options);
    total += result.stats;
    ASSERT_TRUE(result.ok) << "seed " << seed << ", step " << result.failedStep << ": "
                           << result.message;
  }
  std::printf(
      "tree fuzz: %zu operations over %d seeds; %zu callback runs, %zu tree operations from "
      "callbacks, %zu passes (%zu failed), %zu attachments, %zu refused, %zu frees, %zu removes, "
      "%zu refused for a loop of links, %zu exceptions, %zu nodes\n",
      total.steps, kSeeds, total.callbackRuns, total.nestedActions, total.passes,
      total.failedPasses, total.attaches, total.refused, total.frees, total.removes,
      total.linkRefused, total.thrown, total.nodesMade);

  EXPECT_GE(total.steps, 100000u);
  // The generator must reach the interesting paths, not idle around them.
  EXPECT_GT(total.callbackRuns, total.steps / 2);
  EXPECT_GT(total.nestedActions, total.steps / 4);
  EXPECT_GT(total.failedPasses, total.passes / 20);
  EXPECT_GT(total.refused, 1000u);
  EXPECT_GT(total.frees, 5000u);
  EXPECT_GT(total.removes, 1000u);
  EXPECT_GT(total.linkRefused, 100u);
  EXPECT_GT(total.thrown, 1000u);
}

// Callbacks that walk a callback list again while it is being walked: a
// node re-attached from its own ready callback, a pass started from an
// update or draw callback. The nested walk must cover every callback
// registered before it began, including those registered by the outer walk.
TEST(TreeFuzz, NestedWalksOfOneCallbackList) {
  for (int i = 0; i < kSeeds; ++i) {
    const std::uint64_t seed = kFirstSeed + static_cast<std::uint64_t>(i);
    treefuzz::SeededSource source(seed);
    treefuzz::Options options;
    options.maxSteps = kStepsPerSeed;
    options.slots = 3;  // several callbacks per node, so walks nest on one list
    options.nestedListWalks = true;
    const treefuzz::Result result = treefuzz::Run(source, options);
    ASSERT_TRUE(result.ok) << "seed " << seed << ", step " << result.failedStep << ": "
                           << result.message;
  }
}

// The comparison must notice each kind of divergence: with one planted
// mistake in the model (or a planted leak), some seed has to fail.
struct PlantedFault {
  const char* name;
  treefuzz::ModelFault fault;
};

// Named, so gtest doesn't print the struct's bytes (padding included).
void PrintTo(const PlantedFault& planted, std::ostream* out) { *out << planted.name; }

class TreeFuzzNotices : public testing::TestWithParam<PlantedFault> {};

TEST_P(TreeFuzzNotices, APlantedFault) {
  bool noticed = false;
  for (int i = 0; i < 40 && !noticed; ++i) {
    treefuzz::SeededSource source(kFirstSeed + static_cast<std::uint64_t>(i));
    treefuzz::Options options;
    options.maxSteps = kStepsPerSeed;
    options.fault = GetParam().fault;
    noticed = !treefuzz::Run(source, options).ok;
  }
  EXPECT_TRUE(noticed) << GetParam().name << " went unnoticed over 40 seeds";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TreeFuzzNotices,
    testing::Values(PlantedFault{"WalkRemovedChildren", treefuzz::ModelFault::WalkRemovedChildren},
                    PlantedFault{"IgnoreProcessMode", treefuzz::ModelFault::IgnoreProcessMode},
                    PlantedFault{"VisitAddedChildren", treefuzz::ModelFault::VisitAddedChildren},
                    PlantedFault{"LeakFirstNode", treefuzz::ModelFault::LeakFirstNode},
                    PlantedFault{"RemoveClearsLink", treefuzz::ModelFault::RemoveClearsLink},
                    PlantedFault{"KeepWalkingAfterThrow",
                                 treefuzz::ModelFault::KeepWalkingAfterThrow}),
    [](const testing::TestParamInfo<PlantedFault>& testCase) {
      return std::string(testCase.param.name);
    });

}  // namespace
