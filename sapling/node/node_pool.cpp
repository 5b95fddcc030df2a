/*
 * Hands out node memory from aligned slabs cut into equal slots, with separate slabs and a lock
 * for each size class. AllocateNodeBlock and FreeNodeBlock choose between the pool and plain
 * aligned operator new by one shared test. A slab with live slots is in its class's open list
 * while it has room: it leaves when full and returns at the next free. Once empty it becomes the
 * class's spare, or is deleted if there is one.
 */
#include "node/node_pool.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define SAPLING_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAPLING_POOL_ASAN 1
#endif
#endif

#if defined(SAPLING_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#if !defined(__EMSCRIPTEN__) && defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define SAPLING_POOL_VALGRIND 1
#endif
#endif

namespace sapling::node::detail {

namespace {

// A free slot may be touched only by the pool itself: both tools are told
// when a slot changes hands, so reading a dropped node is reported.
void markFree(void* at, std::size_t bytes) noexcept {
#if defined(SAPLING_POOL_ASAN)
  ASAN_POISON_MEMORY_REGION(at, bytes);
#endif
#if defined(SAPLING_POOL_VALGRIND)
  (void)VALGRIND_MAKE_MEM_NOACCESS(at, bytes);
#endif
  (void)at;
  (void)bytes;
}

void markInUse(void* at, std::size_t bytes) noexcept {
#if defined(SAPLING_POOL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(at, bytes);
#endif
#if defined(SAPLING_POOL_VALGRIND)
  (void)VALGRIND_MAKE_MEM_UNDEFINED(at, bytes);
#endif
  (void)at;
  (void)bytes;
}

// The link a free slot holds to the next, read and written around the marks.
void* readLink(void* slot) noexcept {
#if defined(SAPLING_POOL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(void*));
#endif
#if defined(SAPLING_POOL_VALGRIND)
  (void)VALGRIND_MAKE_MEM_DEFINED(slot, sizeof(void*));
#endif
  return *static_cast<void**>(slot);
}

void writeLink(void* slot, void* next, std::size_t bytes) noexcept {
  markInUse(slot, sizeof(void*));
  *static_cast<void**>(slot) = next;
  markFree(slot, bytes);
}

}  // namespace

// The header at the start of a slab. bumped goes back only when the slab empties. With capacity 3,
// three allocations give bumped 3 and live 3; freeing one gives live 2 and one entry in freeSlots,
// which the next allocation takes while bumped stays 3.
struct SlotPool::Slab {
  Slab* prev = nullptr;
  Slab* next = nullptr;
  void* freeSlots = nullptr;  // slots given back, each holding the next
  std::uint32_t bumped = 0;   // slots handed out fresh, in address order
  std::uint32_t live = 0;
  std::uint32_t capacity = 0;
  std::uint32_t slotBytes = 0;
  bool listed = false;  // in its class's open list

  // A full kSlotAlign past the header's start, not sizeof(Slab), so the first slot is as aligned
  // as kSlotAlign asks.
  [[nodiscard]] std::byte* firstSlot() noexcept {
    return reinterpret_cast<std::byte*>(this) + kSlotAlign;  // NOLINT: the slab's own bytes
  }
};
SlotPool::SlotPool() noexcept {
  static_assert(sizeof(Slab) <= kSlotAlign, "a slab's header takes the place of one slot");
}

SlotPool::~SlotPool() {
  for (SizeClass& size : classes) {
    const std::lock_guard<std::mutex> held(size.lock);
    while (size.open != nullptr) {
      Slab* const slab = size.open;
      // Unlinked before the marking, which makes the header's links undefined to Valgrind, and
      // before the delete, so size.open has moved on.
      unlink(size, *slab);
      markInUse(slab, kSlabBytes);
      slab->~Slab();
      ::operator delete (static_cast<void*>(slab), std::align_val_t{kSlabBytes});
    }
    if (size.spare != nullptr) {
      markInUse(size.spare, kSlabBytes);
      size.spare->~Slab();
      ::operator delete (static_cast<void*>(size.spare), std::align_val_t{kSlabBytes});
    }
  }
}

// The slab must be listed: a null prev is taken to mean the head, so an unlisted slab would
// overwrite size.open.
void SlotPool::unlink(SizeClass& size, Slab& slab) noexcept {
  if (slab.prev != nullptr) {
    slab.prev->next = slab.next;
  } else {
    size.open = slab.next;
  }
  if (slab.next != nullptr) {
    slab.next->prev = slab.prev;
  }
  slab.prev = slab.next = nullptr;
  slab.listed = false;
}

void SlotPool::pushOpen(SizeClass& size, Slab& slab) noexcept {
  slab.prev = nullptr;
  slab.next = size.open;
  if (size.open != nullptr) {
    size.open->prev = &slab;
  }
  size.open = &slab;
  slab.listed = true;
}

void* SlotPool::Allocate(std::size_t bytes) {
  const std::size_t index = classOf(bytes);
  const auto slotBytes = static_cast<std::uint32_t>(slotBytesOf(index));
  SizeClass& size = classes[index];
  const std::lock_guard<std::mutex> held(size.lock);
  Slab* slab = size.open;
  if (slab == nullptr) {
    if (size.spare != nullptr) {
      // Reset when it emptied, so it serves like a new slab, and it is still counted in
      // size.slabs.
      slab = std::exchange(size.spare, nullptr);
    } else {
      void* const memory = ::operator new (kSlabBytes, std::align_val_t{kSlabBytes});
      slab = new (memory) Slab;
      slab->slotBytes = slotBytes;
      slab->capacity = static_cast<std::uint32_t>((kSlabBytes - kSlotAlign) / slotBytes);
      markFree(slab->firstSlot(), kSlabBytes - kSlotAlign);
      ++size.slabs;
    }
    pushOpen(size, *slab);
  }
  void* slot = nullptr;
  if (slab->freeSlots != nullptr) {
    slot = slab->freeSlots;
    // Read before markInUse below, which leaves the slot's contents undefined to Valgrind.
    slab->freeSlots = readLink(slot);
  } else {
    slot = slab->firstSlot() + std::size_t{slab->bumped} * slotBytes;
    ++slab->bumped;
  }
  markInUse(slot, slotBytes);
  ++slab->live;
  ++size.live;
  if (slab->freeSlots == nullptr && slab->bumped == slab->capacity) {
    unlink(size, *slab);  // full
  }
  return slot;
}

void SlotPool::Deallocate(void* slot, std::size_t bytes) noexcept {
  const std::size_t index = classOf(bytes);
  SizeClass& size = classes[index];
  // Slabs are aligned to their own size, a power of two, so clearing the low bits of a slot's
  // address gives its header. Were kSlabBytes 0x10000, a slot at 0x52340 would belong to the slab
  // at 0x50000.
  auto* const slab = reinterpret_cast<Slab*>(  // NOLINT: the slab is the aligned block around it
      reinterpret_cast<std::uintptr_t>(slot) & ~(std::uintptr_t{kSlabBytes} - 1));
  Slab* release = nullptr;
  {
    const std::lock_guard<std::mutex> held(size.lock);
    --size.live;
    --slab->live;
    if (slab->live == 0) {
      // Empty: refilled from its first slot, or given back.
      if (slab->listed) {
        unlink(size, *slab);
      }
      slab->freeSlots = nullptr;
      slab->bumped = 0;
      markFree(slab->firstSlot(), kSlabBytes - kSlotAlign);
      // One empty slab is kept per class, so a node made and dropped repeatedly does not allocate
      // and delete a slab each time.
      if (size.spare == nullptr) {
        size.spare = slab;
      } else {
        release = slab;
        --size.slabs;
      }
    } else {
      writeLink(slot, slab->freeSlots, slab->slotBytes);
      slab->freeSlots = slot;
      if (!slab->listed) {
        pushOpen(size, *slab);
      }
    }
  }
  if (release != nullptr) {
    markInUse(release, kSlabBytes);
    release->~Slab();
    ::operator delete (static_cast<void*>(release), std::align_val_t{kSlabBytes});
  }
}

// Classes are locked one at a time, so with other threads allocating the total is no single
// moment's count.
std::size_t SlotPool::Slabs() const noexcept {
  std::size_t total = 0;
  for (const SizeClass& size : classes) {
    const std::lock_guard<std::mutex> held(size.lock);
    total += size.slabs;
  }
  return total;
}

std::size_t SlotPool::LiveSlots() const noexcept {
  std::size_t total = 0;
  for (const SizeClass& size : classes) {
    const std::lock_guard<std::mutex> held(size.lock);
    total += size.live;
  }
  return total;
}

SlotPool& NodePool() {
  // Nodes held by static objects may be freed during exit, after a static pool would have been
  // destroyed.
  static SlotPool* const pool = new SlotPool();  // NOLINT: never destroyed, on purpose
  return *pool;
}

bool NodePoolBypassed() noexcept {
#if defined(SAPLING_POOL_ASAN)
  return true;
#elif defined(SAPLING_POOL_VALGRIND)
  static const bool onValgrind = RUNNING_ON_VALGRIND != 0;
  return onValgrind;
#else
  return false;
#endif
}

namespace {
// Must answer the same when a block is freed as when it was allocated, since nothing in the block
// records its origin. So it depends only on the size, the alignment and a bypass answer fixed for
// the run, and callers must free with the values they allocated with.
bool pooled(std::size_t bytes, std::size_t align) noexcept {
  const std::size_t slotAlign =
      bytes <= SlotPool::kSmallSlot ? SlotPool::kSmallSlot : SlotPool::kSlotAlign;
  return bytes <= SlotPool::kLargestSlot && align <= slotAlign && !NodePoolBypassed();
}
}  // namespace

void* AllocateNodeBlock(std::size_t bytes, std::size_t align) {
  if (pooled(bytes, align)) {
    return NodePool().Allocate(bytes);
  }
  return ::operator new (bytes, std::align_val_t{align});
}

void FreeNodeBlock(void* block, std::size_t bytes, std::size_t align) noexcept {
  if (pooled(bytes, align)) {
    NodePool().Deallocate(block, bytes);
    return;
  }
  (void)bytes;  // unsized: clang without -fsized-deallocation has no sized aligned delete
  ::operator delete (block, std::align_val_t{align});
}

}  // namespace sapling::node::detail
