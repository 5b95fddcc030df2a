#pragma once

// Small helpers for the node tree tests: a shared trace of which callbacks
// ran, and node kinds that count their passes or report their destruction.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"
#include "sapling/node/node.hpp"
#include "sapling/node/node2d.hpp"
#include "sapling/rendering/render2d.hpp"

namespace testing_support {

// The names of the callbacks that ran, in the order they ran.
class Trace {
 public:
  // An update or ready callback that appends `label` and succeeds.
  sapling::node::UpdateCallback Step(std::string label) {
    return [this, label = std::move(label)] {
      calls.push_back(label);
      return sapling::core::NoError();
    };
  }

  // An update or ready callback that appends `label` and fails with `message`.
  sapling::node::UpdateCallback Fail(std::string label, std::string message) {
    return [this, label = std::move(label), message = std::move(message)] {
      calls.push_back(label);
      return sapling::core::Error(message);
    };
  }

  // A draw callback that appends `label` and succeeds.
  sapling::node::DrawCallback DrawStep(std::string label) {
    return [this, label = std::move(label)](sapling::rendering::Renderer2D&) {
      calls.push_back(label);
      return sapling::core::NoError();
    };
  }

  std::vector<std::string> calls;
};

// A node kind that counts how often the tree calls its Update and Draw, so a
// test can see a node visited even when its own callbacks do not run.
template <class Base = sapling::node::Node>
class CountingNode : public Base {
 public:
  using Base::Base;

  sapling::core::Error Update() override {
    ++updates;
    return Base::Update();
  }
  sapling::core::Error Draw(sapling::rendering::Renderer2D& renderer) override {
    ++draws;
    return Base::Draw(renderer);
  }

  int updates = 0;
  int draws = 0;
};

// A node that sets a flag when it is destroyed, so a test can tell exactly
// when the last owner let go of it without holding it itself.
template <class Base = sapling::node::Node>
class TrackedNode : public Base {
 public:
  explicit TrackedNode(std::shared_ptr<bool> destroyedFlag) : destroyed(std::move(destroyedFlag)) {}
  ~TrackedNode() override { *destroyed = true; }
  TrackedNode(const TrackedNode&) = delete;
  TrackedNode& operator=(const TrackedNode&) = delete;

  std::shared_ptr<bool> destroyed;
};

// A new node of kind T with the given name.
template <class T = sapling::node::Node, class... Args>
std::shared_ptr<T> MakeNamed(const std::string& name, Args&&... args) {
  auto node = std::make_shared<T>(std::forward<Args>(args)...);
  node->Name = name;
  return node;
}

// A new Node2D at (x, y), turned by `rotation` degrees.
inline std::shared_ptr<sapling::node::Node2D> MakeNode2D(double x, double y, double rotation = 0) {
  auto n = sapling::node::NewNode2D();
  n->Position = {x, y};
  n->Rotation = rotation;
  return n;
}

// How deep the deep-tree tests build their chains: a million levels, or a
// hundred thousand under AddressSanitizer (its frames and shadow memory make
// a sanitized build slower and larger, and it overflowed near 9,000 levels).
// SAPLING_DEEP_TREE_DEPTH in the environment overrides both.
inline std::size_t DeepTreeDepth() {
  if (const char* env = std::getenv("SAPLING_DEEP_TREE_DEPTH")) {
    const long long value = std::atoll(env);
    if (value > 0) {
      return static_cast<std::size_t>(value);
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  return 100000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 100000;
#else
  return 1000000;
#endif
#else
  return 1000000;
#endif
}

// A chain of `depth` nodes below `top`, each the only child of the one
// above, built top down (so no attachment has a subtree to search).
// `make(level)` makes the node at level 1 .. depth; returns the deepest.
inline std::shared_ptr<sapling::node::Node> BuildChain(
    sapling::node::Node& top, std::size_t depth,
    const std::function<std::shared_ptr<sapling::node::Node>(std::size_t)>& make) {
  sapling::node::Node* parent = &top;
  std::shared_ptr<sapling::node::Node> last;
  for (std::size_t level = 1; level <= depth; ++level) {
    last = make(level);
    parent->AddChild(last);
    parent = last.get();
  }
  return last;
}

// Seconds of wall time that `body` takes.
inline double SecondsFor(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace testing_support
