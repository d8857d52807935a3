#pragma once
// Lock-free hand-over of fixed-size records from any number of producer
// threads to one consumer. A push copies the record into a node taken from a
// stack of free nodes allocated ahead and pushes the node on the filled
// stack; the consumer detaches the whole filled chain in one step, visits its
// records (oldest first when asked to reverse, which is how every consumer
// uses it) and returns the nodes to the free stack. Once enough nodes exist
// neither side allocates or blocks.
//
// Nodes live in segments that are never freed before deInit(), so a handle
// read from a stack head always names valid memory. Segment k holds
// kSegmentBase << k nodes; handle h names node h - 1.
//
// Growth when a push finds no free node: eGrowthDouble allocates as many nodes
// as the stack has, eGrowthOne one node, any other mode (eGrowthNone after
// construction) drops the record: push() then returns false and the drop is
// counted (getDroppedCount()).
//
// The destructor frees nothing (a stack that outlives its users at process
// exit must stay intact): the owner calls deInit() first, with no thread
// pushing or unrolling.

#include "OM/GP/StackBase.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

namespace OM {
namespace GP {

template <class T>
class PreAllocatedAtomicStack {
public:
    enum : std::int32_t { eGrowthDouble = 1, eGrowthOne = 2, eGrowthNone = 3 };

    struct Item {
        std::atomic<std::uint32_t> m_nNext{0};
        T m_record{};
    };

    PreAllocatedAtomicStack() noexcept : m_eGrowthMode(eGrowthNone), m_nElementCount(0), m_nDropped(0), m_nNodes(0)
    {
        for (auto& segment : m_apSegments)
            segment.store(nullptr, std::memory_order_relaxed);
    }
    virtual ~PreAllocatedAtomicStack() = default;
    PreAllocatedAtomicStack(const PreAllocatedAtomicStack&) = delete;
    PreAllocatedAtomicStack& operator=(const PreAllocatedAtomicStack&) = delete;

    std::int32_t getGrowthMode() const noexcept { return m_eGrowthMode.load(std::memory_order_relaxed); }
    void setGrowthMode(std::int32_t mode) noexcept { m_eGrowthMode.store(mode, std::memory_order_relaxed); }
    // Nodes allocated so far.
    std::int32_t getElementCount() const noexcept { return m_nElementCount.load(std::memory_order_relaxed); }
    // Records push() had to drop because no node was free and the growth mode
    // allows no growth.
    std::uint64_t getDroppedCount() const noexcept { return m_nDropped.load(std::memory_order_relaxed); }

    // Makes n nodes with default-constructed records and puts them on the free
    // stack. Throws std::bad_alloc when memory runs out (the nodes made until
    // then stay).
    void allocateElements(int n)
    {
        if (n <= 0)
            return;
        std::lock_guard<std::mutex> lock(m_growth);
        for (int i = 0; i < n; ++i) {
            if (m_nNodes >= kMaxNodes)
                throw std::bad_alloc();
            const std::uint32_t index = m_nNodes;
            const Place place = placeOf(index);
            Item* segment = m_apSegments[place.segment].load(std::memory_order_relaxed);
            if (!segment) {
                segment = static_cast<Item*>(::operator new(sizeof(Item) * segmentSize(place.segment),
                                                            std::align_val_t(alignof(Item))));
                m_apSegments[place.segment].store(segment, std::memory_order_release);
            }
            new (segment + place.offset) Item();
            m_nNodes = index + 1;
            m_free.push(index + 1, link());
            m_nElementCount.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Hands one record to the consumer. False when it was dropped (no free
    // node and a growth mode without growth).
    bool push(const T& record)
    {
        for (;;) {
            const std::uint32_t node = m_free.pop(link());
            if (node) {
                Item& target = item(node);
                try {
                    target.m_record = record;
                } catch (...) {
                    m_free.push(node, link());
                    throw;
                }
                m_filled.push(node, link());
                return true;
            }
            switch (getGrowthMode()) {
            case eGrowthDouble: {
                const std::int32_t count = getElementCount();
                allocateElements(count > 1 ? count : 1);
                break;
            }
            case eGrowthOne:
                allocateElements(1);
                break;
            default:
                m_nDropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
        }
    }

    // The consumer's side: detaches every record pushed so far and calls
    // visit(T&) on each, oldest first when reverse is true, newest first
    // otherwise; the nodes go back to the free stack. Records pushed meanwhile
    // wait for the next call. One consumer at a time. Gives the number of
    // records visited.
    template <class Visit>
    std::size_t unroll(Visit&& visit, bool reverse)
    {
        return implUnroll(m_filled.detachAll(), visit, reverse);
    }

    bool hasPending() const noexcept { return !m_filled.isEmpty(); }

    // Destroys every record, visited or not, and frees every node. No thread
    // may push or unroll meanwhile. A later push grows the stack again under
    // eGrowthDouble or eGrowthOne.
    void deInit() noexcept
    {
        std::lock_guard<std::mutex> lock(m_growth);
        m_free.detachAll();
        m_filled.detachAll();
        for (std::uint32_t index = 0; index < m_nNodes; ++index)
            item(index + 1).~Item();
        for (std::size_t segment = 0; segment < kSegments; ++segment) {
            if (Item* memory = m_apSegments[segment].load(std::memory_order_relaxed)) {
                ::operator delete(memory, std::align_val_t(alignof(Item)));
                m_apSegments[segment].store(nullptr, std::memory_order_relaxed);
            }
        }
        m_nNodes = 0;
        m_nElementCount.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr std::uint32_t kSegmentBase = 16;
    static constexpr std::size_t kSegments = 28;
    // Handles are 32-bit with 0 for none.
    static constexpr std::uint32_t kMaxNodes = 0xFFFFFFFEu;

    struct Place {
        std::size_t segment;
        std::size_t offset;
    };

    static constexpr std::size_t segmentSize(std::size_t segment) noexcept
    {
        return std::size_t(kSegmentBase) << segment;
    }

    static Place placeOf(std::uint32_t index) noexcept
    {
        const std::uint64_t q = index / kSegmentBase + 1;
        const std::size_t segment = 63 - static_cast<std::size_t>(__builtin_clzll(q));
        const std::uint64_t first = std::uint64_t(kSegmentBase) * ((std::uint64_t(1) << segment) - 1);
        return Place{segment, static_cast<std::size_t>(index - first)};
    }

    Item& item(std::uint32_t handle) const noexcept
    {
        const Place place = placeOf(handle - 1);
        return m_apSegments[place.segment].load(std::memory_order_acquire)[place.offset];
    }

    auto link() const noexcept
    {
        return [this](std::uint32_t handle) -> std::atomic<std::uint32_t>& { return item(handle).m_nNext; };
    }

    template <class Visit>
    std::size_t implUnroll(std::uint32_t first, Visit& visit, bool reverse)
    {
        if (!first)
            return 0;
        if (reverse) {
            // The chain runs newest to oldest and is ours now: turn it round.
            std::uint32_t oldest = 0;
            for (std::uint32_t node = first; node;) {
                std::atomic<std::uint32_t>& next = item(node).m_nNext;
                const std::uint32_t following = next.load(std::memory_order_relaxed);
                next.store(oldest, std::memory_order_relaxed);
                oldest = node;
                node = following;
            }
            first = oldest;
        }
        std::size_t visited = 0;
        std::uint32_t node = first;
        try {
            while (node) {
                Item& current = item(node);
                const std::uint32_t following = current.m_nNext.load(std::memory_order_relaxed);
                visit(current.m_record);
                ++visited;
                // In submission order every node goes back right after its
                // visit; newest first, the chain must stay intact until all
                // visits are done.
                if (reverse)
                    m_free.push(node, link());
                node = following;
            }
        } catch (...) {
            // Records not visited yet are given up; their nodes are not lost.
            giveBack(reverse ? node : first);
            throw;
        }
        if (!reverse)
            giveBack(first);
        return visited;
    }

    void giveBack(std::uint32_t node) noexcept
    {
        while (node) {
            const std::uint32_t following = item(node).m_nNext.load(std::memory_order_relaxed);
            m_free.push(node, link());
            node = following;
        }
    }

    Atomic::StackBase m_free;
    Atomic::StackBase m_filled;
    std::atomic<std::int32_t> m_eGrowthMode;
    std::atomic<std::int32_t> m_nElementCount;
    std::atomic<std::uint64_t> m_nDropped;
    std::mutex m_growth; // serialises node creation and deInit only
    std::uint32_t m_nNodes;
    std::atomic<Item*> m_apSegments[kSegments];
};

} // namespace GP
} // namespace OM
