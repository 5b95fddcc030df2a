#include "node/after_update.hpp"

#include <algorithm>
#include <vector>

namespace sapling::node::detail {

namespace {

// Per thread, as the passes are: a tree belongs to the thread walking it.
thread_local std::vector<AfterUpdateWatcher*> watchers;
thread_local int passDepth = 0;
thread_local bool running = false;

}  // namespace

void AddAfterUpdateWatcher(AfterUpdateWatcher* watcher) { watchers.push_back(watcher); }

void RemoveAfterUpdateWatcher(AfterUpdateWatcher* watcher) noexcept {
  // Nulled, not erased, while the list is being run.
  for (auto& w : watchers) {
    if (w == watcher) {
      w = nullptr;
    }
  }
  if (!running) {
    watchers.erase(std::remove(watchers.begin(), watchers.end(), nullptr), watchers.end());
  }
}

UpdatePassScope::UpdatePassScope() noexcept { ++passDepth; }

UpdatePassScope::~UpdatePassScope() {
  if (--passDepth != 0 || watchers.empty() || running) {
    return;
  }
  running = true;
  // Indexed: a watcher may add another, which moves the list.
  for (std::size_t i = 0; i < watchers.size(); ++i) {  // NOLINT(modernize-loop-convert)
    if (watchers[i] != nullptr) {
      watchers[i]->AfterUpdate();
    }
  }
  running = false;
  watchers.erase(std::remove(watchers.begin(), watchers.end(), nullptr), watchers.end());
}

}  // namespace sapling::node::detail
