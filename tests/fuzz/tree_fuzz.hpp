#pragma once

// An interpreter of random operation sequences over a small pool of scene
// nodes. Every operation is applied twice: to the real tree and to a small
// reference model of it. After each step the two are compared (callback
// traces, pass results, structure, liveness) and the real tree's own
// invariants are checked, so any divergence is reported with the step that
// caused it.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace treefuzz {

// Where the interpreter takes its decisions from: fuzzer bytes or a seeded
// generator. Reads past the end give zeros.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual bool Exhausted() const = 0;
  virtual std::uint8_t Next() = 0;
};

class BufferSource final : public ByteSource {
 public:
  BufferSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool Exhausted() const override { return pos_ >= size_; }
  std::uint8_t Next() override { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

class SeededSource final : public ByteSource {
 public:
  explicit SeededSource(std::uint64_t seed) : rng_(seed) {}
  [[nodiscard]] bool Exhausted() const override { return false; }
  std::uint8_t Next() override {
    if (left_ == 0) {
      bits_ = rng_();
      left_ = 8;
    }
    --left_;
    const auto byte = static_cast<std::uint8_t>(bits_ & 0xFFu);
    bits_ >>= 8;
    return byte;
  }

 private:
  std::mt19937_64 rng_;
  std::uint64_t bits_ = 0;
  int left_ = 0;
};

// Deliberate mistakes planted in the reference model, so a test can show
// that the comparison notices each kind of divergence.
enum class ModelFault : std::uint8_t {
  None,
  WalkRemovedChildren,    // the model keeps walking children freed during a pass
  IgnoreProcessMode,      // the model treats every node as processing
  VisitAddedChildren,     // the model visits children attached during the pass
  LeakFirstNode,          // the real side keeps a hidden reference to the first node made
  RemoveClearsLink,       // the model's removeChild alone clears the link, as Free does
  KeepWalkingAfterThrow,  // the model leaves a walk marked as running when a callback throws
};

struct Options {
  std::size_t maxSteps = 500;
  // Nodes the interpreter keeps at hand (1 to 10); fewer crowd more
  // callbacks onto each node.
  std::size_t slots = 10;
  ModelFault fault = ModelFault::None;
  // Let callbacks walk a callback list again while it is being walked (a
  // node re-attached from its own ready callback, a pass started from a
  // callback of the same kind). Off: such actions are skipped on both sides.
  bool nestedListWalks = false;
};

struct Stats {
  std::size_t steps = 0;          // top-level operations
  std::size_t callbackRuns = 0;   // callbacks run (ready, update, draw)
  std::size_t nestedActions = 0;  // tree operations done by callbacks
  std::size_t passes = 0;         // update and draw passes on the root
  std::size_t attaches = 0;       // successful attachments
  std::size_t refused = 0;        // attachments refused (cycle or null)
  std::size_t frees = 0;          // successful Free calls that detached a node
  std::size_t nodesMade = 0;
  std::size_t failedPasses = 0;  // passes that returned an error (or threw)
  std::size_t thrown = 0;        // operations an exception came out of
  std::size_t removes = 0;       // removeChild calls without Free
  std::size_t linkRefused = 0;   // refused for a loop through parent links alone

  Stats& operator+=(const Stats& o) {
    steps += o.steps;
    callbackRuns += o.callbackRuns;
    nestedActions += o.nestedActions;
    passes += o.passes;
    attaches += o.attaches;
    refused += o.refused;
    frees += o.frees;
    nodesMade += o.nodesMade;
    failedPasses += o.failedPasses;
    thrown += o.thrown;
    removes += o.removes;
    linkRefused += o.linkRefused;
    return *this;
  }
};

struct Result {
  bool ok = true;
  std::size_t failedStep = 0;  // 1-based step of the first failure
  std::string message;         // what diverged, with the last operations
  Stats stats;
};

// Runs up to options.maxSteps operations (fewer when `source` runs out),
// then lets go of every node and checks that all of them are gone.
[[nodiscard]] Result Run(ByteSource& source, const Options& options);

}  // namespace treefuzz
