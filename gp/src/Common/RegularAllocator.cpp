/*
 * Hands out fixed-size elements from packets, which are heap blocks of many slots, and returns a
 * packet to the heap once it empties. Packets are chained from oldest to newest, and separately in
 * a list of those with a free slot; allocate takes from the head of that list. Each slot starts
 * with a header word: while free it links to the next free slot, and while in use it names the
 * owning packet, so deallocate finds the packet without searching. init must run before allocate;
 * deInit frees everything. One lock guards all of this state.
 */
#include "OM/GP/RegularAllocator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace OM {
namespace GP {
namespace DETAIL {

// pOlder and pNewer order packets by creation. pPrevWithRoom and pNextWithRoom link only packets
// that have a free slot, and both are null while the packet is full.
struct RegularAllocatorBase::Packet {
    Packet* pOlder;
    Packet* pNewer;
    Packet* pPrevWithRoom;
    Packet* pNextWithRoom;
    unsigned char* pFirstFree; // null when full
    std::uint32_t nInUse;
    std::uint32_t nCapacity;
};

namespace {

constexpr std::uint32_t kAlignment = 32;

constexpr std::uint64_t roundUp(std::uint64_t value, std::uint64_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Slot headers hold one pointer; slots are aligned for it, so these are plain
// loads and stores of a pointer-sized word.
void* readHeader(const unsigned char* slot)
{
    void* value;
    std::memcpy(&value, slot, sizeof value);
    return value;
}

void writeHeader(unsigned char* slot, const void* value)
{
    std::memcpy(slot, &value, sizeof value);
}

} // namespace

// A second call returns true and changes nothing. Example without kAligned on a 64-bit build: a
// 20-byte element plus an 8-byte header gives rawStride 28 and stride 32. With kAligned the header
// is 32 bytes, so rawStride is 52 and stride 64. Without kAligned, a maximumPacketBytes of 4096
// caps packets at 4096 / 28 = 146 slots.
bool RegularAllocatorBase::init(int elementSize, int initialCount, int maximumPacketBytes,
                                unsigned int flags)
{
    if (!m_lock.isCreated())
        m_lock.create();
    if (m_bInitialized)
        return true;

    const bool aligned = (flags & kAligned) != 0;
    m_nFlags = flags;
    m_nPacketHeaderSize = static_cast<std::uint32_t>(
        aligned ? roundUp(sizeof(Packet), kAlignment) : sizeof(Packet));
    m_nElementHeaderSize = aligned ? kAlignment : static_cast<std::uint32_t>(sizeof(void*));

    m_nElementSize = static_cast<std::uint32_t>(std::max(elementSize, 0));
    const std::uint64_t rawStride =
        std::max<std::uint64_t>(std::uint64_t(m_nElementSize) + m_nElementHeaderSize, sizeof(void*));
    m_nStride = static_cast<std::uint32_t>(roundUp(rawStride, aligned ? kAlignment : alignof(void*)));

    // A value below 1 means no caller limit, and a fixed default applies; each packet still gets
    // at least one slot.
    const std::uint64_t limit = maximumPacketBytes < 1 ? 0x10000000u : std::uint64_t(maximumPacketBytes);
    m_nMaxPerPacket = static_cast<std::uint32_t>(std::max<std::uint64_t>(limit / rawStride, 1));

    m_nBytesHeld = 0;
    // A packet of no element could never satisfy an allocation.
    m_nNextPacketCount = static_cast<std::uint32_t>(std::max(initialCount, 1));
    m_nLargestPacketCount = m_nNextPacketCount;

    allocNewPacket();
    m_bInitialized = true;
    return true;
}

// Must give the same number for a count when a packet is made and when it is released, since
// m_nBytesHeld adds and subtracts it.
std::size_t RegularAllocatorBase::packetBytes(std::uint32_t count) const noexcept
{
    std::size_t bytes = std::size_t(count) * m_nStride + m_nPacketHeaderSize;
    if (m_nFlags & kAligned)
        bytes += kAlignment - 1; // room to move the slots up to a 32-byte boundary
    return bytes;
}

RegularAllocatorBase::Packet* RegularAllocatorBase::allocNewPacket()
{
    if ((m_nFlags & kSinglePacket) && m_pOldest)
        return nullptr;
    const std::uint32_t count = m_nNextPacketCount;
    if (count == 0 || m_nStride == 0)
        return nullptr;
    const std::size_t bytes = packetBytes(count);

    void* memory = nullptr;
    // A throw or a null from allocatePacket both leave the allocator unchanged. allocate then
    // throws bad_alloc.
    try {
        memory = allocatePacket(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!memory)
        return nullptr;

    Packet* packet = new (memory) Packet{};
    packet->nCapacity = count;
    m_nBytesHeld += bytes;

    packet->pOlder = m_pNewest;
    if (m_pNewest)
        m_pNewest->pNewer = packet;
    else
        m_pOldest = packet;
    m_pNewest = packet;
    appendWithRoom(packet);

    unsigned char* slots = static_cast<unsigned char*>(memory) + m_nPacketHeaderSize;
    // The 31 spare bytes added by packetBytes let the first slot move up to a 32-byte boundary
    // with every slot still inside the block.
    if (m_nFlags & kAligned) {
        const auto address = reinterpret_cast<std::uintptr_t>(slots);
        slots += roundUp(address, kAlignment) - address;
    }
    // The last slot is handed out first: each slot's header names the one
    // before it.
    unsigned char* previous = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char* slot = slots + std::size_t(i) * m_nStride;
        writeHeader(slot, previous);
        previous = slot;
    }
    // With four slots, slot 3 links to 2, 2 to 1, 1 to 0 and 0 to null, so slots are handed out as
    // 3, 2, 1, 0.
    packet->pFirstFree = previous;

    const std::uint32_t previousLargest = m_nLargestPacketCount;
    m_nLargestPacketCount = std::max(m_nLargestPacketCount, count);
    // Sizes double while each new packet is the largest so far, up to m_nMaxPerPacket: an
    // initialCount of 16 gives packets of 16, 32 and 64 slots.
    if (count >= previousLargest)
        m_nNextPacketCount = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(2 * std::uint64_t(count), m_nMaxPerPacket));
    return packet;
}

// Every element is m_nElementSize bytes. Throws bad_alloc before init or when no packet can be
// made.
void* RegularAllocatorBase::allocate(int /*size*/)
{
    if (!m_bInitialized)
        throw std::bad_alloc();
    LockRecordGuard guard(m_lock);
    if (!m_pFirstWithRoom && !allocNewPacket())
        throw std::bad_alloc();

    Packet* packet = m_pFirstWithRoom;
    unsigned char* slot = packet->pFirstFree;
    packet->pFirstFree = static_cast<unsigned char*>(readHeader(slot));
    writeHeader(slot, packet);
    ++packet->nInUse;
    if (!packet->pFirstFree)
        unlinkWithRoom(packet);
    return slot + m_nElementHeaderSize;
}

// element must come from allocate on this same allocator; null is ignored.
void RegularAllocatorBase::deallocate(void* element) noexcept
{
    if (!element)
        return;
    LockRecordGuard guard(m_lock);
    unsigned char* slot = static_cast<unsigned char*>(element) - m_nElementHeaderSize;
    Packet* packet = static_cast<Packet*>(readHeader(slot));

    const bool wasFull = packet->pFirstFree == nullptr;
    writeHeader(slot, packet->pFirstFree);
    packet->pFirstFree = slot;
    // A packet that was full rejoins the list of packets with room, at its tail.
    if (wasFull)
        appendWithRoom(packet);

    // The oldest packet is never freed here, so one packet stays from init until deInit. Freeing a
    // packet as large as the largest resets the next size to that size instead of letting it
    // double further: with packets of 16, 32 and 64 and a next size of 128, freeing the 64 one
    // makes the next size 64.
    if (--packet->nInUse == 0 && packet != m_pOldest) {
        if (packet->nCapacity >= m_nLargestPacketCount)
            m_nNextPacketCount = m_nLargestPacketCount;
        unlinkWithRoom(packet);
        if (packet->pOlder)
            packet->pOlder->pNewer = packet->pNewer;
        if (packet->pNewer)
            packet->pNewer->pOlder = packet->pOlder;
        else
            m_pNewest = packet->pOlder;
        releasePacket(packet);
    }
}

void RegularAllocatorBase::releasePacket(Packet* packet) noexcept
{
    m_nBytesHeld -= packetBytes(packet->nCapacity);
    packet->~Packet();
    deallocatePacket(packet);
}

// Frees every packet and then the lock, so init can run again.
void RegularAllocatorBase::deInit() noexcept
{
    if (m_bInitialized) {
        Packet* packet = m_pOldest;
        while (packet) {
            Packet* newer = packet->pNewer;
            releasePacket(packet);
            packet = newer;
        }
        m_pOldest = m_pNewest = m_pFirstWithRoom = m_pLastWithRoom = nullptr;
        m_nBytesHeld = 0;
        m_bInitialized = false;
    }
    if (m_lock.isCreated())
        m_lock.destroy();
}

void RegularAllocatorBase::appendWithRoom(Packet* packet) noexcept
{
    packet->pNextWithRoom = nullptr;
    packet->pPrevWithRoom = m_pLastWithRoom;
    if (m_pLastWithRoom)
        m_pLastWithRoom->pNextWithRoom = packet;
    else
        m_pFirstWithRoom = packet;
    m_pLastWithRoom = packet;
}

void RegularAllocatorBase::unlinkWithRoom(Packet* packet) noexcept
{
    if (packet->pPrevWithRoom)
        packet->pPrevWithRoom->pNextWithRoom = packet->pNextWithRoom;
    else
        m_pFirstWithRoom = packet->pNextWithRoom;
    if (packet->pNextWithRoom)
        packet->pNextWithRoom->pPrevWithRoom = packet->pPrevWithRoom;
    else
        m_pLastWithRoom = packet->pPrevWithRoom;
    packet->pPrevWithRoom = packet->pNextWithRoom = nullptr;
}

std::uint64_t RegularAllocatorBase::getBytesHeld() const
{
    if (!m_bInitialized)
        return 0;
    LockRecordGuard guard(m_lock);
    return m_nBytesHeld;
}

std::vector<std::uint32_t> RegularAllocatorBase::getPacketCapacities() const
{
    std::vector<std::uint32_t> capacities;
    if (!m_bInitialized)
        return capacities;
    LockRecordGuard guard(m_lock);
    for (const Packet* packet = m_pOldest; packet; packet = packet->pNewer)
        capacities.push_back(packet->nCapacity);
    return capacities;
}

std::size_t RegularAllocatorBase::getElementsInUse() const
{
    if (!m_bInitialized)
        return 0;
    LockRecordGuard guard(m_lock);
    std::size_t inUse = 0;
    for (const Packet* packet = m_pOldest; packet; packet = packet->pNewer)
        inUse += packet->nInUse;
    return inUse;
}

// Plain new[] gives only ordinary alignment; kAligned packets rely on their spare bytes to reach
// 32-byte slots.
void* TURegularAllocatorWT::allocatePacket(unsigned long bytes)
{
    return new unsigned char[bytes];
}

void TURegularAllocatorWT::deallocatePacket(void* packet) noexcept
{
    delete[] static_cast<unsigned char*>(packet);
}

} // namespace DETAIL
} // namespace GP
} // namespace OM
