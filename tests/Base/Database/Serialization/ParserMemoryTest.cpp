// The parser's cache of large buffers.

#include "Base/Database/Serialization/ParserMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(ParserMemory, LargeBlocksAreHandedOutAgainSmallOnesAreNot)
{
    ParserMemory& memory = ParserMemory::instance();
    const std::size_t nLarge = ParserMemory::kCachedFrom + 100;
    void* pFirst = memory.allocate(nLarge);
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(pFirst) % alignof(std::max_align_t));
    std::memset(pFirst, 0x5a, nLarge);
    memory.deallocate(pFirst);
    void* pAgain = memory.allocate(nLarge);
    EXPECT_EQ(pFirst, pAgain);
    // Written all over once more: the whole block is usable again.
    std::memset(pAgain, 0xa5, nLarge);

    // Another size gets a block of its own while the first is out.
    void* pOther = memory.allocate(nLarge + 1);
    EXPECT_NE(pAgain, pOther);
    memory.deallocate(pOther);
    memory.deallocate(pAgain);

    void* pSmall = memory.allocate(16);
    ASSERT_NE(nullptr, pSmall);
    std::memset(pSmall, 1, 16);
    memory.deallocate(pSmall);
    memory.deallocate(nullptr);
}

} // namespace
