#pragma once

// The benchmarks' one driver: their command lines, their temporary folders,
// blocks of the two sides measured alternately in one run, and the figure
// lines scripts/bench.sh reads ("<kind> <name> <value> target <target>").

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "support.hpp"

namespace bench {

// One command-line argument: a flag ("--smoke"), or an option whose name
// ends in '=' ("--size=") and whose text after it goes to `set`.
struct Arg {
  const char* name;
  std::function<void(const char* value)> set;
};

// A flag that sets `on`.
[[nodiscard]] Arg Flag(const char* name, bool& on);

// Reads argv[1..] against `args`. An argument none of them takes goes to
// `rest` when one is given (Google Benchmark's own flags); without it, it
// is an error: "usage: <program> <usage>" on stderr, and false.
[[nodiscard]] bool ParseArgs(int argc, char** argv, const std::vector<Arg>& args, const char* usage,
                             std::vector<char*>* rest = nullptr);

// A folder of its own under /tmp ("/tmp/<prefix>-XXXXXX"), removed at the
// end with the files named through File.
class TempDir {
 public:
  // Says why on stderr when the folder cannot be made (then !Made()).
  explicit TempDir(const char* prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] bool Made() const { return made; }
  [[nodiscard]] const std::string& Path() const { return path; }
  // The path of `name` in the folder; the file is removed with it.
  [[nodiscard]] std::string File(const char* name);

 private:
  std::string path;
  std::vector<std::string> files;
  bool made = false;
};

// The sprite-mark's bitmap written at `path` by a child process, so the
// caller stays free of SDL and every block's process starts alike.
[[nodiscard]] bool WriteSpriteMarkInChild(const std::string& path);

// `rounds` rounds of one block of each side, the side that goes first
// turning each round (ABBA), so a slow spell of the machine hits both alike;
// `roundDone` follows each round's two blocks.
template <class First, class Second, class RoundDone>
void Alternate(int rounds, First&& first, Second&& second, RoundDone&& roundDone) {
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      first();
      second();
    } else {
      second();
      first();
    }
    roundDone();
  }
}

template <class First, class Second>
void Alternate(int rounds, First&& first, Second&& second) {
  Alternate(rounds, first, second, [] {});
}

// Wall seconds of `frames` calls of `frame`, memory clobbered after each
// (as Google Benchmark's ClobberMemory does), so no frame's work is folded
// into the next.
template <class Frame>
double TimeFrames(int frames, Frame&& frame) {
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    frame();
    asm volatile("" : : : "memory");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "<name>_<n>", the name of a figure at one size.
[[nodiscard]] std::string Sized(const std::string& name, long long n);

// "ratio <name> <value> target <target>" (three decimals).
void PrintRatio(const std::string& name, double value, const char* target);
// "spread <name> <low>..<high> target report".
void PrintSpread(const std::string& name, Spread spread);

// One figure over rounds: the per-round ratios of ours over the floor,
// reported as their median and, as its spread, their middle half.
struct Ratios {
  std::vector<double> values;
  void Add(double ours, double floor);
  void Print(const std::string& name, const char* target) const;
};

}  // namespace bench
