#include "platform/sys/large_block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// A huge page is cleared whole when first touched: below this a block is too
// small for the saving to outweigh clearing the parts a walk never reaches.
constexpr size_t kHugeFrom = size_t{16} << 20;
}  // namespace

void* SysLargeBlockAlloc(size_t size) {
  if (size < kHugeFrom) return std::aligned_alloc(16, (size + 15) & ~size_t{15});
  if (size > SIZE_MAX - kHugePage) return nullptr;
  size = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* block = std::aligned_alloc(kHugePage, size);
  // Only advice: without huge pages the block works the same.
  if (block) madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void SysLargeBlockFree(void* block) { std::free(block); }
