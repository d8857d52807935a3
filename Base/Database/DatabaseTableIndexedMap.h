#pragma once
// The indexed column table: the track index's columns that are searched and
// sorted. Every distinct value is stored once and gets a small number, its
// data key; each primary key points at the data key of its value, and each
// data key counts the primary keys holding it. The stored values sit in one
// container that is both addressable by data key and ordered by Cmp, so
// equality and range questions are answered on the distinct values.
//
// The keys of a value are not kept in a set per value: a node per key and
// column made every commit a dozen allocations and cost more memory than the
// track itself. The array from key to data key is the one record of who
// holds what; a search marks the data keys whose values match and reads the
// keys off that array in one pass, ascending.
//
// Data key 0 holds the default value (T()) for good. A data key whose last
// key leaves is freed but keeps its old value in the ordered index until the
// data key is recycled, most recently freed first, for the next new value.
// Because a data key can come to hold another value, getData hands back a
// copy, never a reference into the store.
//
// Values that the element type leaves unordered (a float NaN, a ptime that is
// not a date-time) would make the ordered index inconsistent: under plain
// less they are equivalent to every value, so a new date would be taken for
// the not-a-date-time of data key 0 and be lost. The index therefore orders
// such values before every other value and treats them as equal to each
// other.
//
// Keys are small consecutive numbers (PrimaryKeyManager), so the data key of
// each primary key is kept in an array indexed by the key: one lookup and
// four bytes per track and column, on a road every track takes.
//
// Every operation takes only this table's own lock; the write operations
// take it for writing, the others for reading.

#include "Base/Database/DatabaseTableBase.h"
#include "Base/Database/SearchExpression.h"
#include "Base/Database/TextSearch.h"
#include "Base/Utils/AtomicReadWriteLock.h"

#include "OM/GP/String.h"
#include "OM/GP/Types.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/random_access_index.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

// Orders texts case-insensitively (Unicode default case folding); texts that
// differ only in letter case are one value.
struct lesscasecmp {
    bool operator()(const OM::GP::WString& a, const OM::GP::WString& b) const
    {
        return OM::GP::wstrcmpc(a.c_str(), b.c_str(), false) < 0;
    }
};

template <class T, class Cmp = std::less<T>>
class DatabaseTableIndexedMap : protected DatabaseTableBase<T> {
public:
    using value_type = T;
    using KeySet = std::set<std::uint32_t>;

    // The least step by which the containers grow.
    static constexpr std::size_t kGrowthStep = 8192;
    // What getDataKey answers for a key without value.
    static constexpr std::uint32_t kNoDataKey = 0xFFFFFFFFu;

    // Throws when the lock cannot be created (AtomicReadWriteLock::create).
    DatabaseTableIndexedMap() : m_bChanged(false), m_nFreeHead(kNoDataKey)
    {
        m_lock.create();
        m_values.push_back(T());
        if constexpr (kTextMasks)
            m_textMasks.push_back(0);
    }
    ~DatabaseTableIndexedMap()
    {
        if (m_lock.isCreated())
            m_lock.destroy();
    }
    DatabaseTableIndexedMap(const DatabaseTableIndexedMap&) = delete;
    DatabaseTableIndexedMap& operator=(const DatabaseTableIndexedMap&) = delete;

    // Setting the value a key has already (identical, not merely equivalent
    // under Cmp: a change of letter case in a lesscasecmp table goes on)
    // changes nothing. Otherwise the key leaves its old value and joins the
    // stored value Cmp finds equivalent to the new one; in a lesscasecmp
    // table that value keeps the letter case it was first stored with.
    void setData(std::uint32_t key, const T& value) override
    {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        const std::uint32_t current = dataKeyOf(key);
        if (current != kNoDataKey && identical(valueAt(current), value))
            return;
        // Room first, so that a failed allocation leaves the table as it was.
        reserveKeyRoom(key);
        reserveSlotRoom(m_values.size() + 1);
        if constexpr (kTextMasks) {
            if (m_textMasks.capacity() < m_values.size() + 1)
                m_textMasks.reserve(grownCapacity(m_textMasks.capacity(), m_values.size()));
        }

        const auto& ordered = m_values.template get<1>();
        const auto found = ordered.find(value);
        std::uint32_t d;
        if (found != ordered.end()) {
            d = std::uint32_t(m_values.template project<0>(found) - m_values.begin());
            removeDataFromPrimaryKeyInternal(key);
            if (d < m_slots.size() && m_slots[d].free)
                unlinkFree(d);
        } else {
            removeDataFromPrimaryKeyInternal(key);
            d = insertDataAndGetDataKey(value);
        }
        if (m_slots.size() < std::size_t(d) + 1)
            m_slots.resize(std::size_t(d) + 1);
        ++m_slots[d].nHolders;
        m_dataKeyByKey[key] = d;
    }

    T getData(std::uint32_t key) const override
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        const std::uint32_t d = dataKeyOf(key);
        return valueAt(d == kNoDataKey ? 0 : d);
    }

    bool hasData(std::uint32_t key) const override
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return dataKeyOf(key) != kNoDataKey;
    }

    void removeDataFromPrimaryKey(std::uint32_t key) override
    {
        AtomicReadWriteLock::WriteGuard guard(m_lock);
        removeDataFromPrimaryKeyInternal(key);
    }

    // The table as after construction, with the changed flag set. A table
    // whose key array never grew past two growth steps is emptied in place
    // and keeps its room (see DatabaseTable::clear); a bigger one gets fresh
    // containers, and its old contents are destroyed after the lock has been
    // left.
    void clear() override
    {
        {
            AtomicReadWriteLock::WriteGuard guard(m_lock);
            if (m_dataKeyByKey.capacity() <= 2 * kGrowthStep && m_slots.capacity() <= 2 * kGrowthStep) {
                m_values.clear();
                m_values.push_back(T());
                if constexpr (kTextMasks) {
                    m_textMasks.clear();
                    m_textMasks.push_back(0);
                }
                m_slots.clear();
                m_dataKeyByKey.clear();
                m_nFreeHead = kNoDataKey;
                m_bRanksValid.store(false);
                m_bChanged.store(true);
                return;
            }
        }
        Values values;
        values.push_back(T());
        std::vector<std::uint64_t> textMasks;
        if constexpr (kTextMasks)
            textMasks.push_back(0);
        std::vector<Slot> slots;
        std::vector<std::uint32_t> dataKeys;
        {
            AtomicReadWriteLock::WriteGuard guard(m_lock);
            m_values.swap(values);
            m_textMasks.swap(textMasks);
            m_slots.swap(slots);
            m_dataKeyByKey.swap(dataKeys);
            m_nFreeHead = kNoDataKey;
            m_bRanksValid.store(false);
            m_bChanged.store(true);
        }
    }

    // Set whenever a value is added, a key leaves its value or the table is
    // cleared; never reset.
    bool isChanged() const { return m_bChanged.load(); }

    // Introspection of the store, each a snapshot under the read lock.
    // The data key of the key's value, kNoDataKey without one.
    std::uint32_t getDataKey(std::uint32_t key) const
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return dataKeyOf(key);
    }
    // The keys holding the value of the data key (empty when it is free).
    // Reads every key's data key: for tests and diagnostics.
    KeySet getKeys(std::uint32_t dataKey) const
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        KeySet keys;
        for (std::size_t key = 0; key < m_dataKeyByKey.size(); ++key) {
            if (m_dataKeyByKey[key] == dataKey)
                keys.insert(keys.end(), std::uint32_t(key));
        }
        return keys;
    }
    // The value stored at the data key, held or free; T() beyond the end.
    T getValueOfDataKey(std::uint32_t dataKey) const
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return dataKey < m_values.size() ? valueAt(dataKey) : T();
    }
    // Number of stored values, free ones and the default value included.
    std::size_t getValueCount() const
    {
        AtomicReadWriteLock::ReadGuard guard(m_lock);
        return m_values.size();
    }

    // Search and sort on the stored values (DatabaseTableIndexedMapQueries.h),
    // each under the read lock. Text tables are searched with a text, integer
    // and float tables with a float; the other tables find nothing.
    using SearchValue = std::conditional_t<std::is_same_v<T, OM::GP::WString>, OM::GP::WString, float>;
    void getMatchingData(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                         KeySet& result) const;
    // The same search appending the keys, unsorted, to a vector: for callers
    // that combine many keys and need no tree of them.
    void appendMatchingKeys(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                            std::vector<std::uint32_t>& found) const;
    void sort(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& order, bool bAscending) const;

private:
    // The search itself, with the read lock held.
    void collectMatchingKeys(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                             std::vector<std::uint32_t>& found) const;

public:

protected:
    // Both with the write lock held by the caller.

    // Stores a value that is not stored yet and gives its data key: the most
    // recently freed data key, whose old value it replaces, else a new one.
    std::uint32_t insertDataAndGetDataKey(const T& value)
    {
        if (m_nFreeHead != kNoDataKey) {
            const std::uint32_t d = m_nFreeHead;
            // Cannot collide: the caller found no equivalent value stored.
            if (m_values.replace(m_values.begin() + d, value)) {
                if constexpr (kTextMasks)
                    m_textMasks[d] = findInStringMask(value);
                unlinkFree(d);
                m_bRanksValid.store(false);
                m_bChanged.store(true);
                return d;
            }
        }
        if (m_values.capacity() < m_values.size() + 1)
            m_values.reserve(grownCapacity(m_values.capacity(), m_values.size()));
        const std::uint32_t d = std::uint32_t(m_values.size());
        m_values.push_back(value);
        // Room was made by setData.
        if constexpr (kTextMasks)
            m_textMasks.push_back(findInStringMask(value));
        m_bRanksValid.store(false);
        m_bChanged.store(true);
        return d;
    }

    // The key leaves its value; a data key other than 0 that loses its last
    // key is freed.
    void removeDataFromPrimaryKeyInternal(std::uint32_t key)
    {
        const std::uint32_t d = dataKeyOf(key);
        if (d == kNoDataKey)
            return;
        Slot& slot = m_slots[d];
        --slot.nHolders;
        if (slot.nHolders == 0 && d != 0)
            pushFree(d);
        m_dataKeyByKey[key] = kNoDataKey;
        m_bChanged.store(true);
    }

private:
    // Puts values the element type leaves unordered before all others, equal
    // among themselves, so that Cmp becomes a strict weak order.
    struct OrderCmp {
        bool operator()(const T& a, const T& b) const
        {
            const bool ua = isUnordered(a);
            const bool ub = isUnordered(b);
            if (ua || ub)
                return ua && !ub;
            return Cmp()(a, b);
        }
    };

    using Values = boost::multi_index_container<
        T, boost::multi_index::indexed_by<boost::multi_index::random_access<>,
                                          boost::multi_index::ordered_unique<boost::multi_index::identity<T>, OrderCmp>>>;

    // What the table knows of one data key: how many keys hold its value and
    // its links in the list of free data keys (most recently freed first).
    struct Slot {
        std::uint32_t nHolders = 0;
        std::uint32_t freePrev = kNoDataKey;
        std::uint32_t freeNext = kNoDataKey;
        bool free = false;
    };

    static bool isUnordered(const T& v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::isnan(v);
        else if constexpr (std::is_same_v<T, boost::posix_time::ptime>)
            return v.is_not_a_date_time();
        else
            return false;
    }

    static bool identical(const T& a, const T& b)
    {
        if constexpr (std::is_floating_point_v<T>) {
            const OrderCmp less;
            return !less(a, b) && !less(b, a);
        } else {
            return a == b;
        }
    }

    static std::size_t grownCapacity(std::size_t capacity, std::size_t index)
    {
        // One step beyond the index at least, and half again the current
        // room: a fixed step alone would copy everything every few thousand
        // tracks.
        return std::max(index + kGrowthStep, capacity + capacity / 2);
    }

    const T& valueAt(std::uint32_t d) const { return m_values[d]; }

    std::uint32_t dataKeyOf(std::uint32_t key) const
    {
        return key < m_dataKeyByKey.size() ? m_dataKeyByKey[key] : kNoDataKey;
    }

    void reserveKeyRoom(std::uint32_t key)
    {
        const std::size_t needed = std::size_t(key) + 1;
        if (m_dataKeyByKey.size() >= needed)
            return;
        if (m_dataKeyByKey.capacity() < needed)
            m_dataKeyByKey.reserve(grownCapacity(m_dataKeyByKey.capacity(), key));
        m_dataKeyByKey.resize(needed, kNoDataKey);
    }

    void reserveSlotRoom(std::size_t count)
    {
        if (m_slots.capacity() < count)
            m_slots.reserve(grownCapacity(m_slots.capacity(), count - 1));
    }

    void pushFree(std::uint32_t d)
    {
        Slot& slot = m_slots[d];
        slot.free = true;
        slot.freePrev = kNoDataKey;
        slot.freeNext = m_nFreeHead;
        if (m_nFreeHead != kNoDataKey)
            m_slots[m_nFreeHead].freePrev = d;
        m_nFreeHead = d;
    }

    void unlinkFree(std::uint32_t d)
    {
        Slot& slot = m_slots[d];
        if (slot.freePrev == kNoDataKey)
            m_nFreeHead = slot.freeNext;
        else
            m_slots[slot.freePrev].freeNext = slot.freeNext;
        if (slot.freeNext != kNoDataKey)
            m_slots[slot.freeNext].freePrev = slot.freePrev;
        slot.free = false;
        slot.freePrev = kNoDataKey;
        slot.freeNext = kNoDataKey;
    }

    static constexpr bool kTextMasks = std::is_same_v<T, OM::GP::WString>;

    std::atomic<bool> m_bChanged;
    mutable AtomicReadWriteLock m_lock;
    // Head of the list of free data keys, threaded through the slots.
    std::uint32_t m_nFreeHead;
    // Indexed by primary key.
    std::vector<std::uint32_t> m_dataKeyByKey;
    // Indexed by data key; at least d + 1 slots for every data key d that has
    // held a key.
    std::vector<Slot> m_slots;
    Values m_values;
    // Text tables: findInStringMask of each stored value, by data key.
    std::vector<std::uint64_t> m_textMasks;
    // The rank of each stored value in Cmp order, by data key, made by the
    // first sort after a value was stored. Sorts run side by side under the
    // read lock, so the cache has a lock of its own; writers only mark it
    // stale, under the write lock.
    mutable std::mutex m_ranksMutex;
    mutable std::vector<std::uint32_t> m_rankOf;
    mutable std::uint32_t m_nRanks = 0;
    mutable std::atomic<bool> m_bRanksValid{false};
};

#include "Base/Database/DatabaseTableIndexedMapQueries.h"

// The instances of the track index are compiled once, in
// DatabaseTableIndexedMap.cpp.
extern template class DatabaseTableIndexedMap<bool>;
extern template class DatabaseTableIndexedMap<std::int32_t>;
extern template class DatabaseTableIndexedMap<float>;
extern template class DatabaseTableIndexedMap<boost::posix_time::ptime>;
extern template class DatabaseTableIndexedMap<OM::GP::WString>;
extern template class DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp>;
