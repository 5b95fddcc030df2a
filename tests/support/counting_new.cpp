/*
 * The operator new forms here funnel into one counting helper over malloc and the delete forms
 * into one helper over free, so array, sized and nothrow variants all pair up.
 */
#include "support/counting_new.hpp"

#include <cstdlib>
#include <new>

namespace counting_new {

bool gCounting = false;
std::size_t gAllocations = 0;

}  // namespace counting_new

namespace {
[[gnu::noinline]] void* CountedAlloc(std::size_t size) {
  if (counting_new::gCounting) {
    // Counted before malloc runs, so a request that then fails still counts.
    ++counting_new::gAllocations;
  }
  // malloc(0) may return null, which operator new would report as bad_alloc.
  return std::malloc(size == 0 ? 1 : size);
}
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array counts once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return CountedAlloc(size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// free needs no size, so it is dropped.
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
