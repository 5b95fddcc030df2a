#pragma once

// A node's children, private to the library: ordered entries that walks can
// run over while callbacks add and remove children, removal in constant time
// for a node whose place is known, and reading by index past removed ones.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sapling/node/inode.hpp"

namespace sapling::node::detail {

class ChildList {
 public:
  // Told whenever an entry moves, so its node can keep its place for a
  // constant-time removal later.
  using PlaceHook = void (*)(INode& child, std::uint32_t place) noexcept;
  // A place too large to keep: such a child is searched for on removal.
  static constexpr std::uint32_t kNoPlace = UINT32_MAX;

  explicit ChildList(PlaceHook hook) noexcept : placeHook(hook) {}
  ChildList(const ChildList&) = delete;
  ChildList& operator=(const ChildList&) = delete;
  ~ChildList();

  // Appends `child` (kept alive by the list) and returns its place. `hint`
  // is the owner's byte for the entry, kept beside it (see Hint).
  std::uint32_t Append(std::shared_ptr<INode> child, std::uint8_t hint = 0);

  // Removes the first entry that is `target` itself; `place` is where it was
  // last put (kNoPlace, or a stale place, makes it search from the start,
  // so of a node listed twice the first entry goes). During a walk the entry
  // becomes a hole and the node is kept alive until the outermost walk ends;
  // otherwise it is released before this returns. False when not listed.
  bool Remove(const INode* target, std::uint32_t place);

  // Entries in order, holes (null) included: what walks index.
  [[nodiscard]] std::size_t Slots() const noexcept { return entries.size(); }
  [[nodiscard]] INode* Slot(std::size_t i) const noexcept { return entries[i].get(); }
  [[nodiscard]] bool Empty() const noexcept { return entries.empty(); }
  // The byte given with the i-th entry: walks read it in order with the
  // entries, so what it says about a child costs no read of the child.
  [[nodiscard]] std::uint8_t Hint(std::size_t i) const noexcept { return hints[i]; }

  // Live children: their number, and the index-th (null past the end).
  // Reading them in order costs one step each, holes or not.
  [[nodiscard]] std::size_t Count() const noexcept { return entries.size() - holes; }
  [[nodiscard]] std::shared_ptr<INode> Get(std::size_t index) const;
  // Where `child` is: `hint` when that entry is it, else its first entry
  // (searched), or kNoPlace when it is not listed.
  [[nodiscard]] std::uint32_t PlaceOf(const INode* child, std::uint32_t hint) const noexcept;

  // A walk over the entries begins and ends. Removals during a walk leave
  // holes; the end of the outermost walk closes them and releases the nodes
  // removed meanwhile (after the list is whole again: a destructor may run
  // arbitrary code, this list's walks included).
  void BeginWalk() noexcept { ++walking; }
  void EndWalk();
  [[nodiscard]] bool Walking() const noexcept { return walking > 0; }
  // How many removals on this thread have left a hole in a walked list: a
  // walk that deferred work compares it to know whether anything it holds
  // has been freed since.
  // Out of line: read through another unit's thread-local wrapper, the
  // undefined-behavior sanitizer sees a null load.
  [[nodiscard]] static std::uint64_t WalkRemovals() noexcept;

  // Calls `visit` on every node the list still holds, removed-but-kept ones
  // included (for the owner's destructor, which unlinks them).
  template <class Visit>
  void ForEachHeld(Visit&& visit) const {
    for (const auto* list : {&entries, &released}) {
      for (const std::shared_ptr<INode>& entry : *list) {
        if (entry) {
          visit(*entry);
        }
      }
    }
  }

 private:
  void compact();
  void setPlace(INode& child, std::size_t place) const noexcept;

  std::vector<std::shared_ptr<INode>> entries;
  std::vector<std::uint8_t> hints;               // one per entry, moved with it
  std::vector<std::shared_ptr<INode>> released;  // removed during a walk
  PlaceHook placeHook;
  std::size_t holes = 0;
  std::size_t firstHole = 0;  // no hole before it (meaningful when holes > 0)
  // Where the last Get found its child, so reading in order past holes
  // costs one step each.
  mutable std::size_t cursorLive = 0;
  mutable std::size_t cursorEntry = 0;
  mutable bool cursorValid = false;
  std::uint32_t walking = 0;
  static thread_local std::uint64_t walkRemovals;
};

}  // namespace sapling::node::detail
