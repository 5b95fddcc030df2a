// libFuzzer entry: the input bytes are the operation sequence.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/tree_fuzz.hpp"

namespace {

// Each input is run once through treefuzz::Run, its step count goes into process-wide totals
// printed at exit, and a divergence aborts the process, which libFuzzer reports as a crash with
// that input.
std::size_t totalSteps = 0;
std::size_t totalInputs = 0;

void PrintTotals() {
  std::fprintf(stderr, "tree fuzz: %zu operations over %zu inputs\n", totalSteps, totalInputs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit(PrintTotals);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  treefuzz::BufferSource source(data, size);
  treefuzz::Options options;
  // An upper bound only; a short input runs out of bytes and ends earlier.
  options.maxSteps = 4000;
  const treefuzz::Result result = treefuzz::Run(source, options);
  totalSteps += result.stats.steps;
  ++totalInputs;
  if (!result.ok) {
    std::fprintf(stderr, "tree fuzz: step %zu: %s\n", result.failedStep, result.message.c_str());
    std::abort();
  }
  return 0;
}
