// The allocator's rule for large blocks: each gets a mapping of its own, also after a megabyte
// block was freed (which by default moves later ones onto the heap, where what they leave stays).

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "base/ResourceLimits.h"

namespace {

// Keeps the compiler from pairing a malloc with its free and leaving both out.
void Touch(void* block, std::size_t size) {
    std::memset(block, 1, size);
    asm volatile("" : : "r"(block) : "memory");
}

TEST(LargeBlocks, AfterAFreedMegabyteTheNextIsStillMappedApart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocator keeps rules of its own";
#endif
    platform::MapLargeBlocksApart();
    constexpr std::size_t kMegabyte = std::size_t{1} << 20;
    void* first = std::malloc(kMegabyte);
    ASSERT_NE(first, nullptr);
    Touch(first, kMegabyte);
    std::free(first);
    const std::size_t mappedBefore = mallinfo2().hblks;
    void* second = std::malloc(kMegabyte);
    ASSERT_NE(second, nullptr);
    Touch(second, kMegabyte);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1) << "the block came from the heap";
    std::free(second);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore) << "the freed block's mapping stayed";
}

}  // namespace
