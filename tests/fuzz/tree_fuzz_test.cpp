// The tree fuzzer as a property test: fixed seeds, so any failure names a
// seed and a step that reproduce it exactly.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "fuzz/tree_fuzz.hpp"

namespace {

constexpr std::uint64_t kFirstSeed = 20240601;
constexpr int kSeeds = 240;
constexpr std::size_t kStepsPerSeed = 500;

TEST(TreeFuzz, RandomOperationSequencesKeepTreeAndModelInStep) {
  treefuzz::Stats total;
  for (int i = 0; i < kSeeds; ++i) {
    const std::uint64_t seed = kFirstSeed + static_cast<std::uint64_t>(i);
    treefuzz::SeededSource source(seed);
    const treefuzz::Result result = treefuzz::Run(source, {kStepsPerSeed});
    total += result.stats;
    ASSERT_TRUE(result.ok) << "seed " << seed << ", step " << result.failedStep << ": "
                           << result.message;
  }
  std::printf(
      "tree fuzz: %zu operations over %d seeds; %zu callback runs, %zu tree operations from "
      "callbacks, %zu passes (%zu failed), %zu attachments, %zu refused, %zu frees, %zu nodes\n",
      total.steps, kSeeds, total.callbackRuns, total.nestedActions, total.passes,
      total.failedPasses, total.attaches, total.refused, total.frees, total.nodesMade);

  EXPECT_GE(total.steps, 100000u);
  // The generator must reach the interesting paths, not idle around them.
  EXPECT_GT(total.failedPasses, total.passes / 20);
  EXPECT_GT(total.nestedActions, total.steps / 2);
  EXPECT_GT(total.refused, 1000u);
  EXPECT_GT(total.frees, 5000u);
}

// The comparison must notice each kind of divergence: with one planted
// mistake in the model (or a planted leak), some seed has to fail.
struct PlantedFault {
  const char* name;
  treefuzz::ModelFault fault;
};

class TreeFuzzNotices : public testing::TestWithParam<PlantedFault> {};

TEST_P(TreeFuzzNotices, APlantedFault) {
  bool noticed = false;
  for (int i = 0; i < 40 && !noticed; ++i) {
    treefuzz::SeededSource source(kFirstSeed + static_cast<std::uint64_t>(i));
    noticed = !treefuzz::Run(source, {kStepsPerSeed, GetParam().fault}).ok;
  }
  EXPECT_TRUE(noticed) << GetParam().name << " went unnoticed over 40 seeds";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TreeFuzzNotices,
    testing::Values(PlantedFault{"WalkRemovedChildren", treefuzz::ModelFault::WalkRemovedChildren},
                    PlantedFault{"IgnoreProcessMode", treefuzz::ModelFault::IgnoreProcessMode},
                    PlantedFault{"VisitAddedChildren", treefuzz::ModelFault::VisitAddedChildren},
                    PlantedFault{"LeakFirstNode", treefuzz::ModelFault::LeakFirstNode}),
    [](const testing::TestParamInfo<PlantedFault>& info) { return std::string(info.param.name); });

}  // namespace
