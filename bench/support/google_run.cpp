/*
 * Runs the registered Google Benchmark cases with the repetition settings built here and keeps
 * each median for lookup by key. InitializeInterleaved comes first, then RunRegistered, which
 * drives the reporter; Find has results after that.
 */
#include "google_run.hpp"

#include <unistd.h>

#include <cstdio>

namespace bench {

void InitializeInterleaved(std::vector<char*> args, bool smoke, int repetitions) {
  std::string reps = "--benchmark_repetitions=" + std::to_string(smoke ? 2 : repetitions);
  std::string minTime = smoke ? "--benchmark_min_time=0.02" : "--benchmark_min_time=0.1";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  // Placed after the program name, so args must not be empty, and ahead of the caller's flags, so
  // a later one of the same name wins.
  args.insert(args.begin() + 1,
              {reps.data(), minTime.data(), interleave.data(), aggregates.data()});
  int argc = static_cast<int>(args.size());
  benchmark::Initialize(&argc, args.data());
}

MedianReporter::MedianReporter()
    : ConsoleReporter(isatty(fileno(stdout)) != 0 ? OO_Defaults : OO_Tabular) {}

void MedianReporter::ReportRuns(const std::vector<Run>& reports) {
  for (const Run& run : reports) {
    if (run.error_occurred) {
      ++Errors;
    } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
      Median[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedCPUTime();
    }
  }
  ConsoleReporter::ReportRuns(reports);
}

// The pointer leads into Median and holds while that entry stays in the map.
const double* MedianReporter::Find(const std::string& key) const {
  const auto found = Median.find(key);
  return found == Median.end() ? nullptr : &found->second;
}

bool RunRegistered(MedianReporter& reporter) {
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.Errors == 0;
}

}  // namespace bench
