#pragma once

// The benchmarks run by Google Benchmark: repetitions of all of them
// interleaved at random, so a slow spell of the machine hits ours and the
// floors alike, and the median of each kept for the figures.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

// Google Benchmark initialised over `args` (argv[0] first, then the
// caller's unread arguments), with `repetitions` repetitions (2 for a
// smoke run), each at least 0.1 s (0.02 s), interleaved, aggregates only.
void InitializeInterleaved(std::vector<char*> args, bool smoke, int repetitions);

// Keeps the median of every benchmark as the console shows it, by
// "<name>/<args>", per iteration in the run's unit.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colors only for a terminal: a log file gets plain columns.
  MedianReporter();
  void ReportRuns(const std::vector<Run>& reports) override;

  // The median of "<name>/<args>", or null when the run has none.
  [[nodiscard]] const double* Find(const std::string& key) const;

  std::map<std::string, double> Median;
  int Errors = 0;
};

// Runs what is registered with `reporter`, then shuts the library down;
// false when a benchmark failed.
[[nodiscard]] bool RunRegistered(MedianReporter& reporter);

}  // namespace bench
