#include "platform/sys/large_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// A huge page is cleared whole when first touched: below this a block is too
// small for the saving to outweigh clearing the parts a walk never reaches.
constexpr size_t kHugeFrom = size_t{16} << 20;

// In front of every block: where its memory starts and, for a mapped block,
// the mapping's length (0: the block came from the heap).
struct Header {
  void* base;
  size_t length;
};
constexpr size_t kHeader = 16;
static_assert(sizeof(Header) <= kHeader);

Header& HeaderOf(void* block) { return *reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - kHeader); }
}  // namespace

void* SysLargeBlockAlloc(size_t size) {
  if (size > SIZE_MAX - 3 * kHugePage) return nullptr;
  if (size < kHugeFrom) {
    void* base = std::aligned_alloc(16, ((size + 15) & ~size_t{15}) + kHeader);
    if (base == nullptr) return nullptr;
    void* block = static_cast<uint8_t*>(base) + kHeader;
    HeaderOf(block) = Header{base, 0};
    return block;
  }
  // Mapped on its own, not taken from the heap: once the heap has handed out
  // and taken back a large block it keeps that memory, already faulted in as
  // small pages, and would hand it out again without huge pages.
  const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  // Room to align the block, with its header in front, to a huge page.
  const size_t length = rounded + 2 * kHugePage;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kHeader + kHugePage - 1) & ~(kHugePage - 1);
  void* block = reinterpret_cast<void*>(start);
  HeaderOf(block) = Header{base, length};
  // Only advice: without huge pages the block works the same.
  madvise(block, rounded, MADV_HUGEPAGE);
  return block;
}

void SysLargeBlockFree(void* block) {
  if (block == nullptr) return;
  const Header h = HeaderOf(block);
  if (h.length == 0) {
    std::free(h.base);
  } else {
    munmap(h.base, h.length);
  }
}
