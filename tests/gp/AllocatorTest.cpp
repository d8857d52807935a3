/*
 * Tests a pooled allocator that hands out fixed-size elements from larger packets. The tests cover
 * slot geometry, packets doubling up to a byte limit, reuse order, the return of emptied packets,
 * the single-packet and aligned flags, failure paths, re-initialisation and concurrent use. Each
 * test builds its own allocator through a subclass whose destructor calls deInit, so packets go
 * back when the scope ends, even after an early ASSERT return. FailingAllocator overrides the
 * packet hook so a test can make packet requests return null or throw std::bad_alloc. Every test
 * frees each element it took, and several then check that only the first packet is left.
 */
#include "OM/GP/RegularAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

using OM::GP::DA::RegularAllocator;

namespace {

// Every allocator in these tests gives its packets back before it dies.
class Allocator : public RegularAllocator {
public:
    ~Allocator() override { deInit(); }
};

// Packets can be refused on demand.
class FailingAllocator : public OM::GP::DETAIL::TURegularAllocatorWT {
public:
    ~FailingAllocator() override { deInit(); }
    // When set, the packet hook returns null instead of asking the base class, so the tests can
    // see how allocate and allocNewPacket report a refused packet.
    bool m_bFail = false;
    // When set, the packet hook throws std::bad_alloc itself; this flag is tested before m_bFail,
    // so it wins when both are set.
    bool m_bThrow = false;

protected:
    // Only this override decides whether a packet request fails; when neither flag is set it
    // returns whatever the base class hands back.
    void* allocatePacket(unsigned long bytes) override
    {
        if (m_bThrow)
            throw std::bad_alloc();
        if (m_bFail)
            return nullptr;
        return TURegularAllocatorWT::allocatePacket(bytes);
    }
};

// Takes count elements in a row and returns them in hand-out order; the argument to allocate is 0
// in every test here, and the caller must deallocate each pointer returned.
std::vector<void*> allocateMany(OM::GP::DETAIL::RegularAllocatorBase& allocator, std::size_t count)
{
    std::vector<void*> elements;
    for (std::size_t i = 0; i < count; ++i)
        elements.push_back(allocator.allocate(0));
    return elements;
}

TEST(RegularAllocatorTest, Geometry)
{
    // A slot is the element plus a one-pointer header, rounded up to pointer
    // alignment (32 bytes in aligned mode); the packet limit divides by the
    // unrounded size.
    struct Case {
        int elementSize;
        int maxBytes;
        unsigned int flags;
        std::uint32_t stride;
        std::uint32_t maxPerPacket;
    };
    // Worked numbers, assuming 8-byte pointers: 20 plus 8 is 28, rounded up to 32, and 0x5000 / 28
    // is 731; size 0 gives 8 for both; size 1 gives 9, rounded to 16; size 56 gives exactly 64. A
    // zero or negative maxBytes falls back to 0x10000000, and 10 bytes still allows one element.
    // With flag 4 the divisor is 52 (20 plus 32), and 52 rounded up to 32 is the stride 64.
    const Case cases[] = {
        {20, 0x5000, 0, 32, 0x5000 / 28},
        {0, 0x5000, 0, 8, 0x5000 / 8},
        {1, 0x5000, 0, 16, 0x5000 / 9},
        {56, 0x5000, 0, 64, 0x5000 / 64}, // a lock record
        {20, 0, 0, 32, 0x10000000 / 28},  // no limit given
        {20, -1, 0, 32, 0x10000000 / 28},
        {20, 10, 0, 32, 1},               // never below one element
        {20, 0x5000, 4, 64, 0x5000 / 52},
    };
    for (const Case& c : cases) {
        Allocator allocator;
        // Each case gets a fresh allocator, because a second init on an initialized one keeps the
        // old settings.
        ASSERT_TRUE(allocator.init(c.elementSize, 4, c.maxBytes, c.flags));
        EXPECT_EQ(allocator.getStride(), c.stride) << c.elementSize << " " << c.flags;
        EXPECT_EQ(allocator.getMaxPerPacket(), c.maxPerPacket) << c.elementSize << " " << c.maxBytes;
    }
}

TEST(RegularAllocatorTest, PacketsDoubleUpToTheLimit)
{
    Allocator allocator;
    // 40 elements in the first packet, with a limit of 0x5000 / 28 = 731 elements per packet for
    // 20-byte elements.
    ASSERT_TRUE(allocator.init(20, 40, 0x5000, 0));
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({40}));

    const std::uint32_t limit = 0x5000 / 28;
    // Each packet doubles the previous count until doubling would pass the limit: 640 doubled is
    // 1280, so the sixth and seventh packets are capped at 731.
    const std::vector<std::uint32_t> expected = {40, 80, 160, 320, 640, limit, limit};
    std::vector<std::uint32_t> seen;
    std::vector<void*> elements;
    std::size_t made = 0;
    for (std::size_t packets = 1; packets <= expected.size(); ++packets) {
        // Fills exactly the capacity of the packet expected next, so the packet count rises by one
        // per outer pass; one extra element would open the following packet early and break the
        // size check.
        const std::size_t upTo = made + expected[packets - 1];
        while (made < upTo) {
            elements.push_back(allocator.allocate(0));
            ++made;
        }
        seen = allocator.getPacketCapacities();
        EXPECT_EQ(seen.size(), packets) << "after " << made << " elements";
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(allocator.getElementsInUse(), made);
    for (void* element : elements)
        allocator.deallocate(element);
    // Freeing every element returns each packet except the first 40-slot one.
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({40}));
}

TEST(RegularAllocatorTest, FirstPacketIsHandedOutFromItsLastSlot)
{
    Allocator allocator;
    ASSERT_TRUE(allocator.init(20, 40, 0x5000, 0));
    // A fresh packet is used from its highest slot downward, so each result lies one stride below
    // the one before; 40 elements fill it without opening a second packet.
    const auto elements = allocateMany(allocator, 40);
    for (std::size_t i = 1; i < elements.size(); ++i) {
        EXPECT_EQ(static_cast<char*>(elements[i - 1]) - static_cast<char*>(elements[i]),
                  static_cast<std::ptrdiff_t>(allocator.getStride()));
    }
    EXPECT_EQ(allocator.getPacketCapacities().size(), 1u);
    // The test expects each element to be freed normally after all 20 of its bytes were
    // overwritten, so deallocate must find what it needs outside those bytes.
    for (void* element : elements)
        std::memset(element, 0xA5, 20); // the whole element is the caller's
    for (void* element : elements)
        allocator.deallocate(element);
}

TEST(RegularAllocatorTest, FreedElementIsReusedFirst)
{
    Allocator allocator;
    ASSERT_TRUE(allocator.init(20, 4, 0x5000, 0));
    // Three elements from a 4-slot packet; the test expects the slot freed most recently to be
    // handed out next.
    auto elements = allocateMany(allocator, 3);
    allocator.deallocate(elements[1]);
    EXPECT_EQ(allocator.allocate(0), elements[1]);
    allocator.deallocate(nullptr); // allowed, no effect
    // elements[1] was handed out again, so all three entries are held once each here.
    for (void* element : elements)
        allocator.deallocate(element);
}

TEST(RegularAllocatorTest, EmptiedPacketsGoBackExceptTheOldest)
{
    Allocator allocator;
    ASSERT_TRUE(allocator.init(20, 40, 0x5000, 0));
    // Bytes held with only the first packet: the baseline the later checks return to.
    const std::uint64_t firstBytes = allocator.getBytesHeld();
    auto first = allocateMany(allocator, 40);
    // The 41st element finds the first packet full and forces a second packet of 80.
    void* second = allocator.allocate(0);
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({40, 80}));
    EXPECT_GT(allocator.getBytesHeld(), firstBytes);

    // Freeing the only element of the newest packet empties it, and the test expects that packet
    // to be released at once.
    allocator.deallocate(second);
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({40}));
    EXPECT_EQ(allocator.getBytesHeld(), firstBytes);
    // The largest packet was given back: the next one is made that large again
    // rather than doubled.
    EXPECT_EQ(allocator.getNextPacketCount(), 80u);

    // Emptying the oldest packet does not release it.
    for (void* element : first)
        allocator.deallocate(element);
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({40}));
    EXPECT_EQ(allocator.getElementsInUse(), 0u);

    // 41 elements again need a second packet, and it has the 80 slots that getNextPacketCount
    // predicted.
    first = allocateMany(allocator, 41);
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({40, 80}));
    for (void* element : first)
        allocator.deallocate(element);
}

TEST(RegularAllocatorTest, PacketsWithRoomAreFilledOldestFirst)
{
    Allocator allocator;
    // Element size 8 with an initial count of 2, so the packets double as 2, 4, 8.
    ASSERT_TRUE(allocator.init(8, 2, 0x5000, 0));
    auto elements = allocateMany(allocator, 2 + 4 + 1); // three packets: 2, 4, 8
    ASSERT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({2, 4, 8}));
    // One slot free in the first packet and one in the second: the full first
    // packet rejoins the list of packets with room behind the third.
    allocator.deallocate(elements[0]);
    // The third packet still has seven free slots and is used ahead of the first packet, so the
    // slot just freed in the first packet is not reused here.
    void* next = allocator.allocate(0);
    EXPECT_NE(next, elements[0]); // the third packet had room first
    allocator.deallocate(next);
    for (std::size_t i = 1; i < elements.size(); ++i)
        allocator.deallocate(elements[i]);
    // The later packets emptied and were returned; only the first packet stays.
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({2}));
}

TEST(RegularAllocatorTest, SinglePacketFlagNeverGrows)
{
    Allocator allocator;
    // With kSinglePacket the capacity stays at the initial 4 elements.
    ASSERT_TRUE(allocator.init(20, 4, 0x5000, RegularAllocator::kSinglePacket));
    auto elements = allocateMany(allocator, 4);
    // The fifth request finds no free slot and, since growth is forbidden, raises std::bad_alloc
    // instead of returning null.
    EXPECT_THROW(allocator.allocate(0), std::bad_alloc);
    allocator.deallocate(elements[2]);
    // A freed slot can still be reused inside the single packet.
    EXPECT_EQ(allocator.allocate(0), elements[2]);
    for (void* element : elements)
        allocator.deallocate(element);
}

TEST(RegularAllocatorTest, AlignedModeStartsElementsOn32Bytes)
{
    Allocator allocator;
    // Twenty elements with an initial count of 8 need a second packet, so alignment is checked in
    // more than one packet.
    ASSERT_TRUE(allocator.init(20, 8, 0x5000, RegularAllocator::kAligned));
    auto elements = allocateMany(allocator, 20);
    for (void* element : elements)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(element) % 32, 0u);
    for (void* element : elements)
        allocator.deallocate(element);
}

TEST(RegularAllocatorTest, FailuresRaiseBadAlloc)
{
    Allocator unset;
    // allocate on an allocator that never had init raises std::bad_alloc.
    EXPECT_THROW(unset.allocate(0), std::bad_alloc);

    FailingAllocator allocator;
    ASSERT_TRUE(allocator.init(20, 2, 0x5000, 0));
    // Both slots of the first packet are taken, so the next allocate has to ask for a packet.
    auto elements = allocateMany(allocator, 2);
    allocator.m_bFail = true;
    EXPECT_THROW(allocator.allocate(0), std::bad_alloc);
    // allocNewPacket reports a refused packet as null rather than throwing.
    EXPECT_EQ(allocator.allocNewPacket(), nullptr);
    allocator.m_bFail = false;
    allocator.m_bThrow = true;
    // An exception thrown by the packet hook comes out of allocate as std::bad_alloc.
    EXPECT_THROW(allocator.allocate(0), std::bad_alloc);
    allocator.m_bThrow = false;
    elements.push_back(allocator.allocate(0)); // the allocator is still sound
    // The failed attempts did not move the doubling forward: the new packet has 4 slots, twice the
    // initial 2.
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({2, 4}));
    for (void* element : elements)
        allocator.deallocate(element);
}

TEST(RegularAllocatorTest, InitOnceAndAgainAfterDeInit)
{
    Allocator allocator;
    EXPECT_FALSE(allocator.isInitialized());
    ASSERT_TRUE(allocator.init(20, 4, 0x5000, 0));
    // A second init reports success but keeps the first element size and the first packet.
    EXPECT_TRUE(allocator.init(100, 64, 0x5000, 0)); // no change
    EXPECT_EQ(allocator.getElementSize(), 20u);
    allocator.deInit();
    EXPECT_FALSE(allocator.isInitialized());
    EXPECT_TRUE(allocator.getPacketCapacities().empty());
    // A repeated deInit on an uninitialized allocator is accepted.
    allocator.deInit();
    // After deInit, init takes the new parameters and makes a first packet of 64.
    ASSERT_TRUE(allocator.init(100, 64, 0x5000, 0));
    EXPECT_EQ(allocator.getElementSize(), 100u);
    EXPECT_EQ(allocator.getPacketCapacities(), std::vector<std::uint32_t>({64}));
}

TEST(RegularAllocatorConcurrency, ThreadsAllocateAndFreeAtOnce)
{
    Allocator allocator;
    // 24-byte elements leave room for the two 64-bit words each thread writes.
    ASSERT_TRUE(allocator.init(24, 16, 0x5000, 0));
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&allocator, t] {
            // Each thread seeds with its own index, so every run replays the same sequence for
            // each thread.
            std::mt19937 random(static_cast<unsigned>(t));
            std::vector<std::uint64_t*> held;
            for (int step = 0; step < 4000; ++step) {
                // random() % 3 is nonzero two times in three, giving about two allocations per
                // free; an empty list always allocates.
                if (held.empty() || random() % 3 != 0) {
                    auto* element = static_cast<std::uint64_t*>(allocator.allocate(0));
                    // Each element is stamped with its owner and its own address; if two threads
                    // ever held the same slot, a later check would find another thread's stamp.
                    element[0] = static_cast<std::uint64_t>(t);
                    element[1] = reinterpret_cast<std::uintptr_t>(element);
                    held.push_back(element);
                } else {
                    const std::size_t at = random() % held.size();
                    std::uint64_t* element = held[at];
                    ASSERT_EQ(element[0], static_cast<std::uint64_t>(t));
                    ASSERT_EQ(element[1], reinterpret_cast<std::uintptr_t>(element));
                    // Swap-remove: the last entry fills the hole, so a removal takes constant
                    // time.
                    held[at] = held.back();
                    held.pop_back();
                    allocator.deallocate(element);
                }
            }
            for (std::uint64_t* element : held) {
                ASSERT_EQ(element[0], static_cast<std::uint64_t>(t));
                allocator.deallocate(element);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // After all threads give everything back, only the first packet is left.
    EXPECT_EQ(allocator.getElementsInUse(), 0u);
    EXPECT_EQ(allocator.getPacketCapacities().size(), 1u);
}

} // namespace
