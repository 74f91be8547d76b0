#include "platform/sys/large_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Each block is written end to end and read back beside another live block:
// a header or an alignment step that overlapped the caller's bytes, or two
// blocks that shared memory, would show here (and under the address checker).
TEST(LargeBlock, BlocksOfEverySizeAreAlignedWholeAndApart) {
  constexpr size_t kMiB = size_t{1} << 20;
  for (size_t size : {size_t{1}, size_t{4096}, 16 * kMiB - 1, 16 * kMiB, 16 * kMiB + 1, 37 * kMiB + 5}) {
    SCOPED_TRACE(size);
    auto* a = static_cast<uint8_t*>(SysLargeBlockAlloc(size));
    auto* b = static_cast<uint8_t*>(SysLargeBlockAlloc(size));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const uintptr_t align = size >= 16 * kMiB ? 2 * kMiB : 16;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % align, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % align, 0u);
    std::memset(a, 0xA5, size);
    std::memset(b, 0x5A, size);
    EXPECT_EQ(a[0], 0xA5);
    EXPECT_EQ(a[size - 1], 0xA5);
    EXPECT_EQ(b[size / 2], 0x5A);
    SysLargeBlockFree(a);
    SysLargeBlockFree(b);
  }
  SysLargeBlockFree(nullptr);
}

TEST(LargeBlock, ImpossibleSizesGiveNull) {
  EXPECT_EQ(SysLargeBlockAlloc(SIZE_MAX), nullptr);
  EXPECT_EQ(SysLargeBlockAlloc(SIZE_MAX - (size_t{1} << 20)), nullptr);
}

}  // namespace
