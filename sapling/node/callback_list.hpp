#pragma once

// The callback lists of a node, private to the library.

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sapling/core/error.hpp"

namespace sapling::node::detail {

// An ordered list of callbacks that may be added to while it is being run.
// Each callback lives in its own allocation, so growing the list never moves
// a callback that is running; a walk covers the callbacks there when it
// began, so one added during a walk first runs in the next walk (nested
// walks that begin later see it, as they should).
template <class... Args>
class CallbackList {
 public:
  using Callback = std::function<core::Error(Args...)>;

  void Add(Callback callback) {
    if (callback) {
      items.push_back(std::make_unique<Callback>(std::move(callback)));
    }
  }

  [[nodiscard]] bool Empty() const noexcept { return items.empty(); }
  [[nodiscard]] std::size_t Size() const noexcept { return items.size(); }

  // Runs the first `count` callbacks in order, stopping at the first error.
  [[nodiscard]] core::Error RunFirst(std::size_t count, Args... args) {
    for (std::size_t i = 0; i < count; ++i) {
      // Indexed afresh each time: a callback may have grown the list.
      if (auto err = (*items[i])(args...)) {
        return err;
      }
    }
    return core::NoError();
  }

  [[nodiscard]] core::Error Run(Args... args) { return RunFirst(items.size(), args...); }

 private:
  std::vector<std::unique_ptr<Callback>> items;
};

}  // namespace sapling::node::detail
