/*
 * Gives each CriticalSection its LockRecord from one shared fixed-size allocator. staticInit must
 * run before any init, and staticDeInit only after every section has run deInit. init and deInit
 * pair placement construction with the record's create and destroy.
 */
#include "OM/GP/CriticalSection.h"

#include <new>

namespace OM {
namespace GP {

namespace {

// Constant-initialised storage whose member is never destroyed.
union PoolStorage {
    // The constexpr constructor makes the storage constant-initialised, so the pool exists before
    // any dynamic static initialiser runs; the empty destructor leaves it standing at exit.
    constexpr PoolStorage() : pool() {}
    ~PoolStorage() {}
    DA::RegularAllocator pool;
};
PoolStorage s_poolStorage;

// 40 records in the first packet, packets of at most 20 KiB.
constexpr int kInitialRecords = 40;
constexpr int kMaxPacketBytes = 0x5000;
} // namespace

DA::RegularAllocator& CriticalSection::s_heap = s_poolStorage.pool;

bool CriticalSection::staticInit()
{
    return s_heap.init(static_cast<int>(sizeof(LockRecord)), kInitialRecords, kMaxPacketBytes, 0);
}

void CriticalSection::staticDeInit() noexcept
{
    s_heap.deInit();
}

bool CriticalSection::init()
{
    // A second init on the same section does nothing and reports success.
    if (m_pRecord)
        return true;
    void* memory = s_heap.allocate(static_cast<int>(sizeof(LockRecord)));
    LockRecord* record = new (memory) LockRecord();
    // If create fails, the record is destroyed and its memory returned, and m_pRecord stays null.
    if (!record->create()) {
        record->~LockRecord();
        s_heap.deallocate(memory);
        return false;
    }
    m_pRecord = record;
    return true;
}

void CriticalSection::deInit() noexcept
{
    if (!m_pRecord)
        return;
    // Teardown runs in the reverse order of init: destroy, then the destructor, then the memory.
    m_pRecord->destroy();
    m_pRecord->~LockRecord();
    s_heap.deallocate(m_pRecord);
    m_pRecord = nullptr;
}

} // namespace GP
} // namespace OM
