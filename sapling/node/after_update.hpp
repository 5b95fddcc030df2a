#pragma once

// Watchers run after each outermost update pass of a tree, on its thread:
// how a part of the library that follows nodes (sound) learns their state
// without a call per frame from the game. Private to the library.

namespace sapling::node::detail {

class AfterUpdateWatcher {
 public:
  virtual ~AfterUpdateWatcher() = default;
  // Must not throw; may run update passes of its own (they run no watchers).
  virtual void AfterUpdate() noexcept = 0;
};

void AddAfterUpdateWatcher(AfterUpdateWatcher* watcher);
void RemoveAfterUpdateWatcher(AfterUpdateWatcher* watcher) noexcept;

// Marks an update pass as running for its lifetime; the outermost one runs
// the watchers when it ends. Costs one test when no watcher is registered.
class UpdatePassScope {
 public:
  UpdatePassScope() noexcept;
  ~UpdatePassScope();
  UpdatePassScope(const UpdatePassScope&) = delete;
  UpdatePassScope& operator=(const UpdatePassScope&) = delete;
};

}  // namespace sapling::node::detail
