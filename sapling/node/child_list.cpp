#include "node/child_list.hpp"

#include <algorithm>
#include <utility>

namespace sapling::node::detail {

namespace {

// Dropping a list drops its nodes, their lists, and theirs: done as nested
// destructors that would take one stack frame per level. The outermost
// release on the thread keeps a work list here instead, and the nested ones
// queue their nodes on it. A plain pointer, so it is safe to use from any
// destructor at exit.
thread_local std::vector<std::shared_ptr<INode>>* pendingRelease = nullptr;

// Queues `list` so that its first entry is released first, each subtree
// before the next sibling: the order the nested destructors had.
void queueRelease(std::vector<std::shared_ptr<INode>>& pending,
                  std::vector<std::shared_ptr<INode>>& list) {
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i]) {
      pending.push_back(std::move(list[i]));
    }
  }
  list.clear();
}

}  // namespace

thread_local std::uint64_t ChildList::walkRemovals = 0;

std::uint64_t ChildList::WalkRemovals() noexcept { return walkRemovals; }

ChildList::~ChildList() {
  if (pendingRelease != nullptr) {
    queueRelease(*pendingRelease, entries);
    queueRelease(*pendingRelease, released);
    return;
  }
  std::vector<std::shared_ptr<INode>> pending;
  queueRelease(pending, entries);
  queueRelease(pending, released);
  if (pending.empty()) {
    return;
  }
  pendingRelease = &pending;
  while (!pending.empty()) {
    std::shared_ptr<INode> next = std::move(pending.back());
    pending.pop_back();
    next.reset();  // may queue its own children
  }
  pendingRelease = nullptr;
}

void ChildList::setPlace(INode& child, std::size_t place) const noexcept {
  placeHook(child, static_cast<std::uint32_t>(std::min<std::size_t>(place, kNoPlace)));
}

std::uint32_t ChildList::Append(std::shared_ptr<INode> child, std::uint8_t hint) {
  const std::size_t place = entries.size();
  hints.push_back(hint);
  entries.push_back(std::move(child));
  return static_cast<std::uint32_t>(std::min<std::size_t>(place, kNoPlace));
}

std::uint32_t ChildList::PlaceOf(const INode* child, std::uint32_t hint) const noexcept {
  if (hint < entries.size() && entries[hint].get() == child) {
    return hint;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].get() == child) {
      return static_cast<std::uint32_t>(std::min<std::size_t>(i, kNoPlace));
    }
  }
  return kNoPlace;
}

bool ChildList::Remove(const INode* target, std::uint32_t place) {
  if (target == nullptr) {
    return false;
  }
  // A node listed once knows its place; one listed elsewhere too, or twice
  // here, passes kNoPlace and is searched for, so its first entry goes.
  std::size_t at = entries.size();
  if (place < entries.size() && entries[place].get() == target) {
    at = place;
  } else {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].get() == target) {
        at = i;
        break;
      }
    }
  }
  if (at == entries.size()) {
    return false;
  }
  std::shared_ptr<INode> removed = std::move(entries[at]);
  firstHole = holes == 0 ? at : std::min(firstHole, at);
  ++holes;
  cursorValid = false;
  if (walking > 0) {
    // A walk over the list is running: leave the entry's place and keep the
    // node alive until the walk ends.
    ++walkRemovals;
    released.push_back(std::move(removed));
    return true;
  }
  while (!entries.empty() && !entries.back()) {
    entries.pop_back();
    hints.pop_back();
    --holes;
  }
  if (holes * 2 > entries.size()) {
    compact();
  }
  // `removed` goes last, with the list consistent again.
  return true;
}

void ChildList::EndWalk() {
  if (--walking == 0 && holes > 0) {
    compact();
    std::vector<std::shared_ptr<INode>> drop;
    drop.swap(released);
  }
}

std::shared_ptr<INode> ChildList::Get(std::size_t index) const {
  if (holes == 0 || index < firstHole) {
    return index < entries.size() ? entries[index] : nullptr;
  }
  if (index >= entries.size() - holes) {
    return nullptr;
  }
  // Past a hole: count live entries from the last place found, or from the
  // first hole (everything before it is live).
  std::size_t live = firstHole;
  std::size_t at = firstHole;
  if (cursorValid && cursorLive <= index) {
    live = cursorLive;
    at = cursorEntry;
  }
  for (; at < entries.size(); ++at) {
    if (!entries[at]) {
      continue;
    }
    if (live == index) {
      cursorLive = live;
      cursorEntry = at;
      cursorValid = true;
      return entries[at];
    }
    ++live;
  }
  return nullptr;
}

void ChildList::compact() {
  std::size_t kept = holes > 0 ? firstHole : entries.size();
  for (std::size_t i = kept; i < entries.size(); ++i) {
    if (entries[i]) {
      setPlace(*entries[i], kept);
      hints[kept] = hints[i];
      entries[kept++] = std::move(entries[i]);
    }
  }
  entries.resize(kept);
  hints.resize(kept);
  holes = 0;
  cursorValid = false;
}

}  // namespace sapling::node::detail
