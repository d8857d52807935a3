#pragma once
// Fixed-size element allocator: elements are carved from packets of many
// elements, freed elements go back to their packet's free list and are reused
// before a new packet is made, packets grow geometrically up to a size limit,
// and a packet that becomes empty is given back unless it is the oldest. Any
// thread may allocate and free: every operation runs under the allocator's
// own recursive lock.
//
// Every slot starts with a one-pointer header: the next free slot of the same
// packet while the slot is free, the slot's packet while it is in use, so a
// release finds its packet without searching.

#include "OM/GP/LockRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OM {
namespace GP {
namespace DETAIL {

// The allocator's resource tracker: the hook where a diagnostic build would
// account for the packets an allocator holds. This one records nothing.
class ResourceTrackerBase {
public:
    constexpr ResourceTrackerBase() noexcept = default;
    virtual ~ResourceTrackerBase() = default;
};

class TUResourceTracker : public ResourceTrackerBase {
public:
    constexpr TUResourceTracker() noexcept = default;
};

class RegularAllocatorBase {
public:
    // Flag bits of init().
    static constexpr unsigned int kSinglePacket = 1; // one packet only, never grow
    static constexpr unsigned int kAligned = 4;      // slots start on 32-byte boundaries

    struct Packet;

    constexpr RegularAllocatorBase() noexcept
        : m_nElementSize(0), m_nStride(0), m_nNextPacketCount(0), m_nLargestPacketCount(0),
          m_nMaxPerPacket(0), m_nBytesHeld(0), m_nPacketHeaderSize(0), m_nElementHeaderSize(0),
          m_nFlags(0), m_bInitialized(false), m_pOldest(nullptr), m_pNewest(nullptr),
          m_pFirstWithRoom(nullptr), m_pLastWithRoom(nullptr), m_lock(), m_tracker()
    {
    }
    RegularAllocatorBase(const RegularAllocatorBase&) = delete;
    RegularAllocatorBase& operator=(const RegularAllocatorBase&) = delete;

    // Sets the allocator up and makes its first packet. A maximum packet size
    // below 1 means no practical limit. An allocator that is set up already
    // stays as it is. Always true.
    bool init(int elementSize, int initialCount, int maximumPacketBytes, unsigned int flags);

    // Gives every packet back, oldest first, and takes the lock down. Every
    // element must have been freed (or be abandoned) before.
    void deInit() noexcept;

    bool isInitialized() const noexcept { return m_bInitialized; }

    // One element of the allocator's element size (the argument is not
    // consulted). Throws std::bad_alloc when no packet has room and no new
    // packet can be made, and when the allocator is not set up.
    void* allocate(int size);
    // Null is allowed and does nothing.
    void deallocate(void* element) noexcept;

    // Makes one more packet of the next packet size and puts it on both lists.
    // Null when the allocation fails or the single-packet flag forbids it.
    // Call with the lock held (or before any other thread can see the allocator).
    Packet* allocNewPacket();

    // Figures for diagnostics and tests.
    std::uint32_t getElementSize() const noexcept { return m_nElementSize; }
    std::uint32_t getStride() const noexcept { return m_nStride; }
    std::uint32_t getMaxPerPacket() const noexcept { return m_nMaxPerPacket; }
    std::uint32_t getNextPacketCount() const noexcept { return m_nNextPacketCount; }
    std::uint64_t getBytesHeld() const;
    // Capacity of every packet held, oldest first.
    std::vector<std::uint32_t> getPacketCapacities() const;
    std::size_t getElementsInUse() const;

protected:
    // Where packets come from. A std::bad_alloc thrown here counts as a null
    // result.
    virtual void* allocatePacket(unsigned long bytes) = 0;
    virtual void deallocatePacket(void* packet) noexcept = 0;

public:
    // Gives no packet back: the owner calls deInit() first.
    virtual ~RegularAllocatorBase() = default;

private:
    std::size_t packetBytes(std::uint32_t count) const noexcept;
    void appendWithRoom(Packet* packet) noexcept;
    void unlinkWithRoom(Packet* packet) noexcept;
    void releasePacket(Packet* packet) noexcept;

    std::uint32_t m_nElementSize;
    std::uint32_t m_nStride;
    std::uint32_t m_nNextPacketCount;
    std::uint32_t m_nLargestPacketCount;
    std::uint32_t m_nMaxPerPacket;
    std::uint64_t m_nBytesHeld;
    std::uint32_t m_nPacketHeaderSize;
    std::uint32_t m_nElementHeaderSize;
    std::uint32_t m_nFlags;
    bool m_bInitialized;
    Packet* m_pOldest;
    Packet* m_pNewest;
    Packet* m_pFirstWithRoom;
    Packet* m_pLastWithRoom;
    mutable LockRecord m_lock;
    TUResourceTracker m_tracker;
};

// Packets are byte arrays of the general heap.
class TURegularAllocatorWT : public RegularAllocatorBase {
public:
    constexpr TURegularAllocatorWT() noexcept = default;

protected:
    void* allocatePacket(unsigned long bytes) override;
    void deallocatePacket(void* packet) noexcept override;
};

class TURegularAllocator : public TURegularAllocatorWT {
public:
    constexpr TURegularAllocator() noexcept = default;
};

} // namespace DETAIL

namespace DA {

class RegularAllocator : public DETAIL::TURegularAllocator {
public:
    // Constant-initialised, so a static instance is usable before any dynamic
    // initialiser runs.
    constexpr RegularAllocator() noexcept = default;
};

} // namespace DA
} // namespace GP
} // namespace OM
