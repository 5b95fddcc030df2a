#pragma once

// Where the library's node makers put their nodes, private to the library.
//
// The update walk reads one line of every node each frame. Made one by one
// with std::make_shared, nodes land wherever the heap has room (with the
// control block and glibc's over-aligned allocation, about 384 bytes apart
// and out of order after any churn), and at a million nodes reaching them is
// most of the pass. The makers take nodes from slabs of one slot size
// instead, and their control blocks from slabs of another: slots are handed
// out in address order, so a tree made in a row lies in a row, a node's
// size apart, and the walk reads memory in order.
//
// Under AddressSanitizer, and when the process runs on valgrind, nodes skip
// the pool and take a plain allocation of their own, so a use after free or
// a leak of a node is reported as it would be without the pool. A pool of
// its own (the tests') still poisons every free slot for both tools.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace sapling::node::detail {

// Slots of one size class share slabs of kSlabBytes, aligned to their size so
// a slot finds its slab by masking its address. A slab that gets a slot back
// takes the next allocation of its class; once all of its slots are back it
// is reset (so refilling it goes in address order again) and given back to
// the system, except one spare per class, kept so that a node made and
// dropped in a loop does not make and free a slab each time.
// Thread-safe: nodes are made and dropped on any thread (one lock per class).
class SlotPool {
 public:
  static constexpr std::size_t kSlabBytes = std::size_t{64} * 1024;
  static constexpr std::size_t kSlotAlign = 64;
  static constexpr std::size_t kLargestSlot = 1024;
  static constexpr std::size_t kSmallSlot = 32;

  SlotPool() noexcept;
  // Gives back the slabs it holds; every slot must have been freed.
  ~SlotPool();
  SlotPool(const SlotPool&) = delete;
  SlotPool& operator=(const SlotPool&) = delete;

  // A slot of at least `bytes` (1 to kLargestSlot), aligned to kSlotAlign,
  // or to kSmallSlot when `bytes` is at most that (a control block's).
  // Throws std::bad_alloc as operator new does when no slab can be had.
  [[nodiscard]] void* Allocate(std::size_t bytes);
  // `slot` from Allocate with the same `bytes`.
  void Deallocate(void* slot, std::size_t bytes) noexcept;

  // Slabs held (spares included) and slots in use, over every class.
  [[nodiscard]] std::size_t Slabs() const noexcept;
  [[nodiscard]] std::size_t LiveSlots() const noexcept;

 private:
  struct Slab;
  struct SizeClass {
    mutable std::mutex lock;
    Slab* open = nullptr;   // slabs with a free slot, the one to use first at the head
    Slab* spare = nullptr;  // an empty slab kept for the next one needed
    std::size_t slabs = 0;
    std::size_t live = 0;
  };
  // The small slots, then whole lines of 1 to kLargestSlot / kSlotAlign.
  static constexpr std::size_t kClasses = 1 + kLargestSlot / kSlotAlign;

  static std::size_t classOf(std::size_t bytes) noexcept {
    return bytes <= kSmallSlot ? 0 : 1 + (bytes - 1) / kSlotAlign;
  }
  static std::size_t slotBytesOf(std::size_t index) noexcept {
    return index == 0 ? kSmallSlot : index * kSlotAlign;
  }
  static void unlink(SizeClass& size, Slab& slab) noexcept;
  static void pushOpen(SizeClass& size, Slab& slab) noexcept;

  std::array<SizeClass, kClasses> classes;
};

// The pool behind the node makers: made on first use and never destroyed,
// since a node may be dropped by a static destructor after any other's.
[[nodiscard]] SlotPool& NodePool();
// True when node blocks skip the pool (AddressSanitizer, valgrind).
[[nodiscard]] bool NodePoolBypassed() noexcept;

// A node's or a control block's memory: from the pool when it fits, else
// (too large, aligned beyond a slot, or bypassed) from operator new.
[[nodiscard]] void* AllocateNodeBlock(std::size_t bytes, std::size_t align);
void FreeNodeBlock(void* block, std::size_t bytes, std::size_t align) noexcept;

// The control block's allocator: stateless, so the block holds nothing but
// the counts and the pointer (a small slot).
template <class T>
struct NodeAllocator {
  using value_type = T;  // NOLINT(readability-identifier-naming): the allocator interface's name

  NodeAllocator() noexcept = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>& /*other*/) noexcept {}  // NOLINT: rebinding converts

  [[nodiscard]] T* allocate(std::size_t n) {
    return static_cast<T*>(AllocateNodeBlock(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept {
    FreeNodeBlock(block, n * sizeof(T), alignof(T));
  }

  template <class U>
  friend bool operator==(const NodeAllocator& /*a*/, const NodeAllocator<U>& /*b*/) noexcept {
    return true;
  }
};

// Ends a node made by MakeNode and gives its slot back.
template <class T>
struct NodeDelete {
  void operator()(T* made) const noexcept {
    made->~T();
    FreeNodeBlock(made, sizeof(T), alignof(T));
  }
};

// What every New... maker of the library calls. The node has a slot of its
// own and its control block another, in slabs of their own size: the walks
// read nodes only, so nodes made in a row lie a node's size apart, with
// nothing of the counts between them.
template <class T, class... Args>
[[nodiscard]] std::shared_ptr<T> MakeNode(Args&&... args) {
  void* const slot = AllocateNodeBlock(sizeof(T), alignof(T));
  T* made = nullptr;
  try {
    made = new (slot) T(std::forward<Args>(args)...);
  } catch (...) {
    FreeNodeBlock(slot, sizeof(T), alignof(T));
    throw;
  }
  // Should the control block not be had, the node is ended and given back.
  return std::shared_ptr<T>(made, NodeDelete<T>{}, NodeAllocator<T>{});
}

}  // namespace sapling::node::detail
