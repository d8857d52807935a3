#include "Linux/SmallBlockCache.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace OM::GP::SmallBlockCache;

// Every request size lands in a list whose blocks hold it, and a block is
// never filed under a list whose requests it cannot hold; the block sizes
// of the C library's layout land where their requests do.
TEST(SmallBlockCache, ListsServeOnlyRequestsTheirBlocksHold)
{
    for (std::size_t uSize = 0; uSize <= kLargestRequest; ++uSize) {
        const std::size_t i = requestClass(uSize);
        ASSERT_LT(i, kClasses) << uSize;
        EXPECT_LE(uSize, 16 * i + 24) << uSize;
    }
    for (std::size_t uUsable = 0; uUsable < 4096; ++uUsable) {
        const std::size_t i = blockClass(uUsable);
        if (i < kClasses) {
            EXPECT_GE(uUsable, 16 * i + 24) << uUsable;
        }
    }
    struct Case {
        std::size_t uRequest;
        std::size_t uUsable;  // what a 16-byte-step allocator with an 8-byte header gives
    };
    for (const Case& c : {Case{0, 24}, Case{24, 24}, Case{25, 40}, Case{40, 40}, Case{41, 56}, Case{1000, 1000},
                          Case{1032, 1032}})
        EXPECT_EQ(requestClass(c.uRequest), blockClass(c.uUsable)) << c.uRequest;
    EXPECT_EQ(blockClass(1048), kClasses);
    EXPECT_EQ(blockClass(16), kClasses);
}

// Sizes around every list's edges: each block holds what was asked for,
// also when it comes back from the cache, and a freed block is handed out
// again for the next request of its list.
TEST(SmallBlockCache, BlocksHoldTheirRequestAndAreReused)
{
    std::vector<std::size_t> sizes = {0, 1, 7, 8, 9, 23, 24, 25, kLargestRequest - 1, kLargestRequest,
                                      kLargestRequest + 1, 4096, 200000};
    for (std::size_t i = 0; i < kClasses; ++i)
        for (std::size_t uSize : {16 * i + 23, 16 * i + 24, 16 * i + 25})
            sizes.push_back(uSize);
    for (int round = 0; round < 3; ++round) {
        std::vector<unsigned char*> blocks;
        for (std::size_t uSize : sizes) {
            auto* p = static_cast<unsigned char*>(::operator new(uSize));
            ASSERT_NE(p, nullptr);
            EXPECT_GE(::malloc_usable_size(p), uSize) << uSize;
            std::memset(p, 0xA5, uSize);
            blocks.push_back(p);
        }
        for (unsigned char* p : blocks)
            ::operator delete(p);
    }
    if (!active())
        return;
    for (std::size_t uSize : {std::size_t(24), std::size_t(100), std::size_t(kLargestRequest)}) {
        void* p = ::operator new(uSize);
        ::operator delete(p);
        void* q = ::operator new(uSize);
        EXPECT_EQ(p, q) << uSize;
        ::operator delete(q);
    }
}

// Arrays, sized and nothrow forms all pair with each other through the
// same cache; an over-aligned request stays aligned.
TEST(SmallBlockCache, AllFormsPair)
{
    for (int round = 0; round < 2; ++round) {
        auto* pArray = new char[300];
        delete[] pArray;
        auto* pNoThrow = new (std::nothrow) std::uint64_t[10];
        ASSERT_NE(pNoThrow, nullptr);
        ::operator delete[](pNoThrow, std::nothrow);
        auto pOwned = std::make_unique<std::uint64_t>(7);
        EXPECT_EQ(*pOwned, 7u);
        void* pSized = ::operator new(48);
        ::operator delete(pSized, 48);
        struct alignas(64) Wide {
            char a[64];
        };
        auto* pWide = new Wide[3];
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pWide) % 64, 0u);
        delete[] pWide;
    }
}

// Each thread keeps at most a bounded number per list, a block made on one
// thread may be freed on another, and a thread's blocks go back when it
// ends (the allocator's counters see the memory again).
TEST(SmallBlockCache, ThreadsKeepABoundedCacheAndGiveItBack)
{
    constexpr std::size_t kBlocks = 3 * kKeepPerClass;
    std::vector<void*> made;
    for (std::size_t i = 0; i < kBlocks; ++i)
        made.push_back(::operator new(64));
    std::size_t uKeptThere = 0;
    std::thread([&] {
        const std::size_t uBefore = cachedBlocks();
        for (void* p : made)
            ::operator delete(p);
        uKeptThere = cachedBlocks() - uBefore;
        // Some reuse on this thread, then the thread ends with a full list.
        for (int i = 0; i < 10; ++i)
            ::operator delete(::operator new(64));
    }).join();
    if (active())
        EXPECT_EQ(uKeptThere, kKeepPerClass);
    else
        EXPECT_EQ(uKeptThere, 0u);

    // Many short threads each filling their lists: nothing piles up.
    const struct mallinfo2 before = ::mallinfo2();
    for (int t = 0; t < 50; ++t) {
        std::thread([] {
            std::vector<void*> blocks;
            for (std::size_t i = 0; i < kKeepPerClass; ++i)
                for (std::size_t uSize : {std::size_t(32), std::size_t(500), std::size_t(1000)})
                    blocks.push_back(::operator new(uSize));
            for (void* p : blocks)
                ::operator delete(p);
        }).join();
    }
    const struct mallinfo2 after = ::mallinfo2();
    // One thread's full lists are about 0.3 MB here; fifty would be 15 MB.
    EXPECT_LT(after.uordblks, before.uordblks + (2u << 20));
}

} // namespace
