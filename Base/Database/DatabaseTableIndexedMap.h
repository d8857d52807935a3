#pragma once
// The indexed column table: the track index's columns that are searched and
// sorted. Every distinct value is stored once and gets a small number, its
// data key; each primary key points at the data key of its value, and each
// data key counts the primary keys holding it. Equality and range questions
// are answered on the distinct values.
//
// The keys of a value are not kept in a set per value: a node per key and
// column made every commit a dozen allocations and cost more memory than the
// track itself. The array from key to data key is the one record of who
// holds what; a search marks the data keys whose values match and reads the
// keys off that array in one pass, ascending.
//
// The values are found by a hash of what Cmp compares (for the
// case-insensitive texts, their case folding, taken once per value), not by
// an ordered index: an ordered index compared long texts case-insensitively a
// dozen times on every new value, and most of a commit went there. The order
// by Cmp is made only when a sort or a numeric range asks for it, and kept
// until a value is stored: new values are sorted on their own and merged in.
//
// Data key 0 holds the default value (T()) for good. A data key whose last
// key leaves is freed but keeps its old value, findable, until the data key
// is recycled, most recently freed first, for the next new value. Because a
// data key can come to hold another value, getData hands back a copy, never
// a reference into the store.
//
// A case-insensitive text table (lesscasecmp) stores one text per value, in
// the letter case it was first given, and getData, equality and the sort go
// by that value. The searches that look at the letters (contains, does not
// contain, greater, less) go by each key's own text instead, as the track
// matcher does: the table keeps the own text of every key whose text is not
// the stored one (TextCaseVariants).
//
// Values that the element type leaves unordered (a float NaN, a ptime that is
// not a date-time) would be equivalent to every value under plain less: a
// new date would be taken for the not-a-date-time of data key 0 and be lost.
// The table therefore orders such values before every other value and treats
// them as equal to each other.
//
// Keys are small consecutive numbers (PrimaryKeyManager), so the data key of
// each primary key is kept in an array indexed by the key: one lookup and
// four bytes per track and column, on a road every track takes.
//
// Every operation takes only the table's lock; the write operations take it
// for writing, the others for reading. A table has a lock of its own unless
// it is given another's (shareLock): the track index gives all its columns
// one lock, so that a track's row is compared under one read lock and
// written under one write lock (holdsLocked, setDataLocked).

#include "Base/Database/DatabaseTableBase.h"
#include "Base/Database/OpenHashIndex.h"
#include "Base/Database/SearchExpression.h"
#include "Base/Database/TextCaseVariants.h"
#include "Base/Database/TextSearch.h"
#include "Base/Database/ValueHash.h"
#include "Base/Utils/AtomicReadWriteLock.h"

#include "OM/GP/String.h"
#include "OM/GP/Types.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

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
        m_ownLock.create();
        resetStore();
        m_bChanged.store(false);
    }
    ~DatabaseTableIndexedMap()
    {
        if (m_ownLock.isCreated())
            m_ownLock.destroy();
    }
    DatabaseTableIndexedMap(const DatabaseTableIndexedMap&) = delete;
    DatabaseTableIndexedMap& operator=(const DatabaseTableIndexedMap&) = delete;

    // Setting the value a key has already (identical, not merely equivalent
    // under Cmp: a change of letter case in a lesscasecmp table goes on)
    // changes nothing. Otherwise the key leaves its old value and joins the
    // stored value Cmp finds equivalent to the new one; in a lesscasecmp
    // table that value keeps the letter case it was first stored with, and
    // a key whose text differs from it keeps its own text for the searches
    // (TextCaseVariants).
    void setData(std::uint32_t key, const T& value) override
    {
        // A track committed again mostly brings the values its columns hold
        // already: those are seen under the read lock, without making other
        // readers wait.
        {
            AtomicReadWriteLock::ReadGuard guard(lock());
            if (holdsLocked(key, value))
                return;
        }
        // Hashed before the write lock is taken: for a text that is its one
        // pass over the case folding.
        const std::uint32_t hash = hashForSet(value);
        AtomicReadWriteLock::WriteGuard guard(lock());
        setDataLocked(key, value, hash);
    }

    // The lock every operation takes: the table's own, or the one given to
    // shareLock. Given before the table is first used, and outliving it.
    AtomicReadWriteLock& lock() const noexcept { return *m_pLock; }
    void shareLock(AtomicReadWriteLock& shared) noexcept { m_pLock = &shared; }

    // The parts of setData, for a caller that writes several tables sharing
    // one lock. Whether the key holds the value already (identical, as
    // setData has it), with the lock held in either mode.
    bool holdsLocked(std::uint32_t key, const T& value) const
    {
        const std::uint32_t current = dataKeyOf(key);
        if constexpr (kCaseVariants) {
            if (current != kNoDataKey) {
                if (const T* pOwn = m_variants.find(key))
                    return *pOwn == value;
            }
        }
        // The default value lives at data key 0 for good.
        if (isDefault(value))
            return current == 0;
        return current != kNoDataKey && identical(valueAt(current), value);
    }
    // The hash setDataLocked needs, taken without the lock.
    static std::uint32_t hashForSet(const T& value) { return isDefault(value) ? 0 : hashOf(value); }
    // setData with the lock held for writing and the value's hashForSet.
    void setDataLocked(std::uint32_t key, const T& value, std::uint32_t hash)
    {
        // Most columns of most tracks hold the default value, which needs
        // neither a hash nor a probe. Room first, so that a failed
        // allocation leaves the table as it was.
        if (isDefault(value)) {
            const std::uint32_t current = dataKeyOf(key);
            if (current == 0) {
                forgetOwnText(key);
                return;
            }
            reserveKeyRoom(key);
            if (m_slots.empty()) {
                reserveSlotRoom(1);
                m_slots.resize(1);
            }
            if (current != kNoDataKey)
                removeDataFromPrimaryKeyInternal(key);
            ++m_slots[0].nHolders;
            m_dataKeyByKey[key] = 0;
            return;
        }
        if (holdsLocked(key, value))
            return;
        reserveKeyRoom(key);
        reserveSlotRoom(m_values.size() + 1);

        std::uint32_t d = findStored(value, hash);
        if (d != kNoDataKey) {
            // Another letter case of the stored text: the key's own text is
            // kept first, the one step here that may fail.
            bool bOwnText = false;
            if constexpr (kCaseVariants) {
                bOwnText = !identical(m_values[d], value);
                if (bOwnText)
                    m_variants.set(key, value);
            }
            leaveValue(key);
            if (!bOwnText)
                forgetOwnText(key);
            if (d < m_slots.size() && m_slots[d].free)
                unlinkFree(d);
        } else {
            const std::uint32_t current = dataKeyOf(key);
            if (current != kNoDataKey && current != 0 && m_slots[current].nHolders == 1) {
                // The key alone holds its old value, whose data key would be
                // freed and at once recycled for the new one: the new value
                // takes its place directly, in the old value's room.
                replaceValue(current, value, hash);
                forgetOwnText(key);
                return;
            }
            reserveValueRoom();
            T stored(value);
            removeDataFromPrimaryKeyInternal(key);
            d = storeValue(std::move(stored), hash);
        }
        if (m_slots.size() < std::size_t(d) + 1)
            m_slots.resize(std::size_t(d) + 1);
        ++m_slots[d].nHolders;
        m_dataKeyByKey[key] = d;
    }

    T getData(std::uint32_t key) const override
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        const std::uint32_t d = dataKeyOf(key);
        return valueAt(d == kNoDataKey ? 0 : d);
    }

    bool hasData(std::uint32_t key) const override
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        return dataKeyOf(key) != kNoDataKey;
    }

    void removeDataFromPrimaryKey(std::uint32_t key) override
    {
        AtomicReadWriteLock::WriteGuard guard(lock());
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
            AtomicReadWriteLock::WriteGuard guard(lock());
            if (m_dataKeyByKey.capacity() <= 2 * kGrowthStep && m_slots.capacity() <= 2 * kGrowthStep) {
                m_slots.clear();
                m_dataKeyByKey.clear();
                TextCaseVariants().swap(m_variants);
                resetStore();
                m_bChanged.store(true);
                return;
            }
        }
        std::vector<Stored> values;
        OpenHashIndex valueIndex;
        std::vector<std::uint64_t> unitMasks;
        std::vector<std::uint64_t> hashMasks;
        std::vector<std::uint64_t> pairMasks;
        std::vector<OM::GP::WChar> upperUnits;
        std::vector<std::uint32_t> upperStart;
        std::vector<std::uint32_t> upperLength;
        std::vector<std::uint32_t> textHashes;
        std::vector<Slot> slots;
        std::vector<std::uint32_t> dataKeys;
        std::vector<std::uint32_t> ordered;
        std::vector<std::uint32_t> rankOf;
        TextCaseVariants variants;
        {
            AtomicReadWriteLock::WriteGuard guard(lock());
            m_variants.swap(variants);
            m_values.swap(values);
            m_valueIndex.swap(valueIndex);
            m_unitMasks.swap(unitMasks);
            m_hashMasks.swap(hashMasks);
            m_pairMasks.swap(pairMasks);
            m_upperUnits.swap(upperUnits);
            m_upperStart.swap(upperStart);
            m_upperLength.swap(upperLength);
            m_textHashes.swap(textHashes);
            m_slots.swap(slots);
            m_dataKeyByKey.swap(dataKeys);
            m_ordered.swap(ordered);
            m_rankOf.swap(rankOf);
            resetStore();
            m_bChanged.store(true);
        }
    }

    // Set whenever a value is added, a key leaves its value or the table is
    // cleared; never reset.
    virtual bool isChanged() const { return m_bChanged.load(); }

    // Introspection of the store, each a snapshot under the read lock; a
    // column that keeps its values elsewhere answers them itself, as it does
    // the data access.
    // The data key of the key's value, kNoDataKey without one.
    virtual std::uint32_t getDataKey(std::uint32_t key) const
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        return dataKeyOf(key);
    }
    // The keys holding the value of the data key (empty when it is free).
    // Reads every key's data key: for tests and diagnostics.
    virtual KeySet getKeys(std::uint32_t dataKey) const
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        KeySet keys;
        for (std::size_t key = 0; key < m_dataKeyByKey.size(); ++key) {
            if (m_dataKeyByKey[key] == dataKey)
                keys.insert(keys.end(), std::uint32_t(key));
        }
        return keys;
    }
    // The value stored at the data key, held or free; T() beyond the end.
    virtual T getValueOfDataKey(std::uint32_t dataKey) const
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        return dataKey < m_values.size() ? valueAt(dataKey) : T();
    }
    // Number of stored values, free ones and the default value included.
    virtual std::size_t getValueCount() const
    {
        AtomicReadWriteLock::ReadGuard guard(lock());
        return m_values.size();
    }

    // Search and sort on the stored values (DatabaseTableIndexedMapQueries.h),
    // each under the read lock. Text tables are searched with a text, integer
    // and float tables with a float; the other tables find nothing.
    using SearchValue = std::conditional_t<std::is_same_v<T, OM::GP::WString>, OM::GP::WString, float>;
    void getMatchingData(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                         KeySet& result) const;
    // The same search appending the keys, ascending, to a vector: for callers
    // that combine many keys and need no tree of them. Virtual, as the data
    // access is, for a column that keeps its values elsewhere
    // (DatabaseTableKeyPath).
    virtual void appendMatchingKeys(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                                    std::vector<std::uint32_t>& found) const;
    // The same search marking each key found with a 1 in marks, indexed by
    // key; marks grows as far as the keys found need, and the other bytes
    // keep what they hold. For callers that combine the keys of many
    // searches: no key is listed, and no list is sorted or merged.
    virtual void markMatchingKeys(const SearchValue& value, const SearchExpression::EOperator& eOperator,
                                  std::vector<std::uint8_t>& marks) const;
    virtual void sort(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& order,
                      bool bAscending) const;

private:
    // What a search selects, before its keys are read off: the data keys
    // whose values match and, in a caseless text table, the keys' own texts
    // that match, each marked by a byte.
    struct Selection {
        std::vector<std::uint8_t> values;
        bool bAnyValue = false;
        // How many keys hold the marked values.
        std::size_t nValueKeys = 0;
        // The keys' own texts were tested: a key with one is decided by it.
        bool bOwnTexts = false;
        std::vector<std::uint8_t> ownTexts;
        bool bAnyOwnText = false;
    };
    // The search itself, with the read lock held.
    void select(const SearchValue& value, const SearchExpression::EOperator& eOperator, Selection& selection) const;
    // Calls f(key), ascending, for every key a selection with own texts
    // holds: a key with an own text by that text, any other by its value.
    template <class F>
    void forEachKeyByOwnText(const Selection& selection, F f) const
    {
        const std::size_t nKeys = m_dataKeyByKey.size();
        const std::uint32_t* pDataKeys = m_dataKeyByKey.data();
        const std::uint32_t* pOwn = m_variants.numbersByKey();
        const std::size_t nOwn = std::min(m_variants.keyLimit(), nKeys);
        for (std::size_t key = 0; key < nKeys; ++key) {
            const std::uint32_t d = pDataKeys[key];
            if (d == kNoDataKey)
                continue;
            const std::uint32_t n = key < nOwn ? pOwn[key] : TextCaseVariants::kNone;
            const bool bSelected = n != TextCaseVariants::kNone ? selection.ownTexts[n] != 0
                                                                : selection.bAnyValue && selection.values[d] != 0;
            if (bSelected)
                f(std::uint32_t(key));
        }
    }

protected:
    // The end of a sort: the positions of the rows, ranked (rank, position)
    // pairs in ascending order, into order; descending is the exact reverse.
    static void putRanked(const std::vector<std::pair<std::uint32_t, std::int32_t>>& ranked,
                          std::vector<std::int32_t>& order, bool bAscending)
    {
        for (std::size_t i = 0; i < ranked.size(); ++i)
            order[i] = ranked[bAscending ? i : ranked.size() - 1 - i].second;
    }

    // With the write lock held by the caller: the key leaves its value (and
    // its own text, if it had one); a data key other than 0 that loses its
    // last key is freed.
    void removeDataFromPrimaryKeyInternal(std::uint32_t key)
    {
        forgetOwnText(key);
        leaveValue(key);
    }

private:
    // removeDataFromPrimaryKeyInternal without the key's own text.
    void leaveValue(std::uint32_t key)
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

    void forgetOwnText(std::uint32_t key) noexcept
    {
        if constexpr (kCaseVariants)
            m_variants.remove(key);
    }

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

    // What the table knows of one data key: how many keys hold its value and
    // its links in the list of free data keys (most recently freed first).
    struct Slot {
        std::uint32_t nHolders = 0;
        std::uint32_t freePrev = kNoDataKey;
        std::uint32_t freeNext = kNoDataKey;
        bool free = false;
    };

    // A bool of its own, since std::vector<bool> hands out no references.
    struct BoolCell {
        bool b = false;
        BoolCell() = default;
        BoolCell(bool v) : b(v) {}
        operator const bool&() const { return b; }
    };
    using Stored = std::conditional_t<std::is_same_v<T, bool>, BoolCell, T>;

    static constexpr bool kText = std::is_same_v<T, OM::GP::WString>;
    static constexpr bool kCaseless = std::is_same_v<Cmp, lesscasecmp>;
    // Keys keep their own texts where they differ from the stored one.
    static constexpr bool kCaseVariants = kText && kCaseless;

    static bool isUnordered(const T& v)
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::isnan(v);
        else if constexpr (std::is_same_v<T, boost::posix_time::ptime>)
            return v.is_not_a_date_time();
        else
            return false;
    }

    // The value is T() itself, as data key 0 holds it: an empty text, a
    // zero number, false. A float zero counts only with its sign bit clear,
    // and a date-time never: their other forms are values of their own.
    static bool isDefault(const T& v)
    {
        if constexpr (kText)
            return v.empty();
        else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>)
            return v == T();
        else if constexpr (std::is_floating_point_v<T>)
            return v == T() && !std::signbit(v);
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

    // Cmp cannot order the two against each other.
    static bool equivalent(const T& a, const T& b)
    {
        if constexpr (kText && kCaseless)
            return a == b || OM::GP::wstrcmpc(a.c_str(), b.c_str(), false) == 0;
        else if constexpr (kText)
            return a == b;
        else
            return identical(a, b);
    }

    // Values that Cmp cannot order against each other hash alike.
    static std::uint32_t hashOf(const T& v)
    {
        if constexpr (kText && kCaseless)
            return std::uint32_t(ValueHash::ofCaseFolded(v));
        else if constexpr (kText)
            return std::uint32_t(ValueHash::ofUnits(v.data(), v.size()));
        else
            return std::uint32_t(ValueHash::of(v));
    }

    // What the three masks hold for a value whose mask is not made yet:
    // every bit, so that a search reads the value.
    static constexpr std::uint64_t kMaskUnknown = ~std::uint64_t(0);

    static std::size_t grownCapacity(std::size_t capacity, std::size_t index)
    {
        // One step beyond the index at least, and half again the current
        // room: a fixed step alone would copy everything every few thousand
        // tracks.
        return std::max(index + kGrowthStep, capacity + capacity / 2);
    }

    // The containers by data key grow by half their room from a small start:
    // most columns hold a handful of distinct values, and a step of
    // kGrowthStep values each would cost more than the track index itself.
    static std::size_t grownValueCapacity(std::size_t capacity, std::size_t count)
    {
        return std::max({count, capacity + capacity / 2, std::size_t(16)});
    }

    const T& valueAt(std::uint32_t d) const { return m_values[d]; }

    std::uint32_t dataKeyOf(std::uint32_t key) const
    {
        return key < m_dataKeyByKey.size() ? m_dataKeyByKey[key] : kNoDataKey;
    }

    // The data key of the stored value Cmp finds equivalent, or kNoDataKey.
    std::uint32_t findStored(const T& value, std::uint32_t hash) const
    {
        static_assert(OpenHashIndex::kNone == kNoDataKey, "one mark for no data key");
        return m_valueIndex.find(hash, [&](std::uint32_t d) { return equivalent(m_values[d], value); });
    }

    // Room for one more value in every container a new value enters; the
    // value index is at most three quarters full.
    void reserveValueRoom()
    {
        const std::size_t count = m_values.size() + 1;
        if (m_values.capacity() < count)
            m_values.reserve(grownValueCapacity(m_values.capacity(), count));
        if constexpr (kText) {
            if (m_textHashes.capacity() < count)
                m_textHashes.reserve(grownValueCapacity(m_textHashes.capacity(), count));
        }
        m_valueIndex.reserve(count);
    }

    // Gives data key d, whose old value only one key holds, a value no
    // stored value is equivalent to; as storeValue recycling d would. The
    // copy comes first: a failed one changes nothing.
    void replaceValue(std::uint32_t d, const T& value, std::uint32_t hash)
    {
        std::uint32_t oldHash;
        if constexpr (kText)
            oldHash = m_textHashes[d];
        else
            oldHash = hashOf(m_values[d]);
        m_values[d] = value;
        m_valueIndex.erase(oldHash, d);
        m_valueIndex.insert(hash, d);
        if constexpr (kText) {
            m_textHashes[d] = hash;
            forgetMask(d);
        }
        // A value moved within the order: it is made again in full.
        m_bOrderStale.store(true);
        m_bRanksValid.store(false);
        m_bChanged.store(true);
    }

    // The mask of a text stored anew at d is made by the next search that
    // needs masks (ensureMasks), not on the commit road.
    void forgetMask(std::uint32_t d)
    {
        if (d < m_unitMasks.size()) {
            m_unitMasks[d] = kMaskUnknown;
            m_hashMasks[d] = kMaskUnknown;
            m_pairMasks[d] = kMaskUnknown;
            if (d < m_nMasked)
                m_bMasksStale = true;
        }
        m_bMasksValid.store(false);
    }

    // Stores a value no stored value is equivalent to; the room was made by
    // reserveValueRoom.
    std::uint32_t storeValue(T&& value, std::uint32_t hash)
    {
        std::uint32_t d;
        if (m_nFreeHead != kNoDataKey) {
            d = m_nFreeHead;
            // A text's hash is kept: a track whose text changes on its second
            // commit frees its first value, recycled at once, and a case
            // folding costs more than the room. Other values hash cheaply.
            if constexpr (kText) {
                m_valueIndex.erase(m_textHashes[d], d);
                m_textHashes[d] = hash;
                forgetMask(d);
            } else {
                m_valueIndex.erase(hashOf(m_values[d]), d);
            }
            m_values[d] = std::move(value);
            unlinkFree(d);
            // A value moved within the order: it is made again in full.
            m_bOrderStale.store(true);
        } else {
            d = std::uint32_t(m_values.size());
            m_values.push_back(std::move(value));
            if constexpr (kText) {
                m_textHashes.push_back(hash);
                m_bMasksValid.store(false);
            }
        }
        m_valueIndex.insert(hash, d);
        m_bRanksValid.store(false);
        m_bChanged.store(true);
        return d;
    }

    // The store as after construction: T() alone, at data key 0.
    void resetStore()
    {
        m_values.clear();
        m_unitMasks.clear();
        m_hashMasks.clear();
        m_pairMasks.clear();
        m_upperUnits.clear();
        m_upperStart.clear();
        m_upperLength.clear();
        m_nUpperGarbage = 0;
        m_textHashes.clear();
        m_valueIndex.reset();
        m_nFreeHead = kNoDataKey;
        m_ordered.clear();
        m_rankOf.clear();
        m_bOrderStale.store(false);
        m_bRanksValid.store(false);
        m_nMasked = 0;
        m_bMasksStale = false;
        m_bMasksValid.store(false);
        reserveValueRoom();
        storeValue(T(), hashOf(T()));
    }

    // Makes the order by Cmp of every stored value, held or free, and the
    // rank of each; the caller holds the read lock. Values stored since the
    // last time are sorted on their own and merged in. Afterwards the order
    // holds, unchanged, until the next write.
    void ensureOrder() const;
    // Text tables: makes the masks of the stored values that have none yet,
    // as ensureOrder does the order; the caller holds the read lock.
    void ensureMasks() const;

    void reserveKeyRoom(std::uint32_t key)
    {
        const std::size_t needed = std::size_t(key) + 1;
        if (m_dataKeyByKey.size() >= needed)
            return;
        if (m_dataKeyByKey.capacity() < needed)
            m_dataKeyByKey.reserve(grownCapacity(m_dataKeyByKey.capacity(), key));
        // Keys mostly come one by one: the next one is appended in the room
        // reserved (a resize per key cost about as much as setting the value,
        // and filling the whole room at once most of what a small collection
        // spends on its index); a key further on fills the gap at once.
        if (needed - m_dataKeyByKey.size() == 1)
            m_dataKeyByKey.push_back(kNoDataKey);
        else
            m_dataKeyByKey.resize(needed, kNoDataKey);
    }

    void reserveSlotRoom(std::size_t count)
    {
        if (m_slots.capacity() < count)
            m_slots.reserve(grownValueCapacity(m_slots.capacity(), count));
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

    std::atomic<bool> m_bChanged;
    mutable AtomicReadWriteLock m_ownLock;
    AtomicReadWriteLock* m_pLock = &m_ownLock;
    // Head of the list of free data keys, threaded through the slots.
    std::uint32_t m_nFreeHead;
    // Indexed by primary key.
    std::vector<std::uint32_t> m_dataKeyByKey;
    // Indexed by data key; at least d + 1 slots for every data key d that has
    // held a key.
    std::vector<Slot> m_slots;
    // The stored values, indexed by data key.
    std::vector<Stored> m_values;
    // The stored values by hashOf, every data key once, held or free.
    OpenHashIndex m_valueIndex;
    // Text tables, made by the first search that needs them (ensureMasks),
    // not on the commit road, and kept until a value changes: the mask of
    // each stored value (findInStringMask), by data key, its three words
    // apart (a search reads the next only where one passes), or kMaskUnknown
    // for a value stored since. Made under m_orderMutex by a reader: values
    // from m_nMasked on have none yet, and with m_bMasksStale a value before
    // it lost its own (made again in full).
    mutable std::vector<std::uint64_t> m_unitMasks;
    mutable std::vector<std::uint64_t> m_hashMasks;
    mutable std::vector<std::uint64_t> m_pairMasks;
    // Made with the masks: the upper case of each stored value
    // (appendUpperCase), one after the other in the order they were made,
    // and where each starts (kNoUpper for one that did not fit) and its
    // length, by data key. A value stored anew at a data key gets a new
    // piece at the end; the old one is left as garbage until there is more
    // garbage than the rest, and the pieces are packed again.
    static constexpr std::uint32_t kNoUpper = 0xFFFFFFFFu;
    mutable std::vector<OM::GP::WChar> m_upperUnits;
    mutable std::vector<std::uint32_t> m_upperStart;
    mutable std::vector<std::uint32_t> m_upperLength;
    mutable std::size_t m_nUpperGarbage = 0;
    mutable std::size_t m_nMasked = 0;
    mutable bool m_bMasksStale = false;
    mutable std::atomic<bool> m_bMasksValid{false};
    // Text tables: the hash of each stored value, by data key.
    std::vector<std::uint32_t> m_textHashes;
    // Caseless text tables: the own texts of keys whose text is another
    // letter case of their value's stored text.
    TextCaseVariants m_variants;
    // The data keys in Cmp order and the rank (from 1) of each data key in
    // it, made by the first sort or range search after a value was stored.
    // (m_orderMutex guards the making of the masks too.)
    // Searches and sorts run side by side under the read lock, so making the
    // order has a lock of its own; writers only mark it stale, under the
    // write lock. Until a data key is recycled, values only come at the end,
    // so the data keys from m_ordered.size() on are the ones still to order.
    mutable std::mutex m_orderMutex;
    mutable std::vector<std::uint32_t> m_ordered;
    mutable std::vector<std::uint32_t> m_rankOf;
    mutable std::atomic<bool> m_bRanksValid{false};
    // A recycled data key took a new value: the order is made again in full.
    mutable std::atomic<bool> m_bOrderStale{false};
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
