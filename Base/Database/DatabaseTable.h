#pragma once
// The plain column table: one value per primary key in an array indexed by
// the key, for the columns of the track index that are neither searched nor
// sorted (file name, entry type, cue list).
//
// Keys are handed out as small consecutive numbers, so the array stays dense.
// Element 0 always exists. Setting key k makes every key up to k exist, the
// ones never set holding the default value, and hasData answers by that
// extent, not by whether the key itself was ever set.
//
// Every operation takes only this table's own lock: getData and hasData read
// under the read lock and return copies, so a value read on one thread never
// changes under it while the owner thread writes the table.

#include "Base/Database/ContentEntryTrackCue.h"
#include "Base/Database/DatabaseTableBase.h"
#include "Base/Database/EContentEntryTypes.h"
#include "Base/Utils/AtomicReadWriteLock.h"

#include "OM/GP/FileName.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class T>
class DatabaseTable : public DatabaseTableBase<T> {
public:
    // Room reserved at construction, and the least step by which the array
    // grows.
    static constexpr std::size_t kGrowthStep = 8192;

    // Throws when the lock cannot be created (AtomicReadWriteLock::create).
    DatabaseTable()
    {
        m_lock.create();
        m_values.reserve(kGrowthStep);
        m_values.emplace_back();
    }
    ~DatabaseTable()
    {
        if (m_lock.isCreated())
            m_lock.destroy();
    }
    DatabaseTable(const DatabaseTable&) = delete;
    DatabaseTable& operator=(const DatabaseTable&) = delete;

    void setData(std::uint32_t key, const T& value) override
    {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        const std::size_t needed = std::size_t(key) + 1;
        if (m_values.capacity() < needed) {
            // At least one step beyond the key, and at least half again the
            // current room: keys arrive one by one in increasing order, and
            // growing by a fixed step alone would copy the whole array every
            // few thousand tracks.
            const std::size_t cap = m_values.capacity();
            m_values.reserve(std::max(std::size_t(key) + kGrowthStep, cap + cap / 2));
        }
        if (m_values.size() < needed)
            m_values.resize(needed);
        m_values[key] = value;
    }

    T getData(std::uint32_t key) const override
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        if (key < m_values.size())
            return m_values[key];
        return T();
    }

    bool hasData(std::uint32_t key) const override
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return key < m_values.size();
    }

    // Puts the default value back in the key's place, so a removed track
    // leaves nothing of its own behind (no stale file name or cue list). The
    // key keeps existing for hasData; nothing grows.
    void removeDataFromPrimaryKey(std::uint32_t key) override
    {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        if (key < m_values.size())
            m_values[key] = T();
    }

    // The table as after construction. A table that never grew past its
    // first room is emptied in place and keeps that room, so a collection
    // emptied and filled again and again (every collection-file load starts
    // with a reset) allocates nothing. A bigger one gets a fresh array, and
    // its old values are destroyed after the lock has been left, so readers
    // do not wait for that.
    void clear() override
    {
        {
            AtomicReadWriteLock::WriteGuard guard(m_lock);
            if (m_values.capacity() <= kGrowthStep) {
                m_values.resize(1);
                m_values[0] = T();
                return;
            }
        }
        std::vector<T> fresh;
        fresh.reserve(kGrowthStep);
        fresh.emplace_back();
        {
            AtomicReadWriteLock::WriteGuard guard(m_lock);
            m_values.swap(fresh);
        }
    }

    // Number of keys that exist (key 0 included).
    std::size_t getSize() const
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return m_values.size();
    }
    // Number of values there is room for before the array grows again.
    std::size_t getCapacity() const
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return m_values.capacity();
    }

private:
    mutable AtomicReadWriteLock m_lock;
    std::vector<T> m_values;
};

// The track index's three plain columns are compiled once, in
// DatabaseTable.cpp.
extern template class DatabaseTable<OM::GP::FileName>;
extern template class DatabaseTable<EContentEntryTypes>;
extern template class DatabaseTable<std::vector<ContentEntryTrackCue>>;
