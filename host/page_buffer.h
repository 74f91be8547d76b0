// Large working buffers of the filter host (the document in interface form).
// On a fresh mapping every 4 KiB page costs a fault when first
// written, which for a 24-Mpixel document dominates copying it; asking for
// transparent huge pages where the kernel offers them on request cuts the
// faults by a factor of 512. Small buffers go through the plain heap.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace host {

template <typename T>
struct PageBufferAllocator {
  using value_type = T;
  static constexpr size_t kHugePage = size_t(2) << 20;

  PageBufferAllocator() = default;
  template <typename U>
  PageBufferAllocator(const PageBufferAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kHugePage) {
      if (void* p = std::malloc(bytes ? bytes : 1)) return static_cast<T*>(p);
      throw std::bad_alloc();
    }
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // resize() leaves new elements uninitialised: every user writes the whole
  // buffer, and zeroing it first would touch every page twice.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U>
  bool operator==(const PageBufferAllocator<U>&) const { return true; }
};

template <typename T>
using PageBuffer = std::vector<T, PageBufferAllocator<T>>;

}  // namespace host
