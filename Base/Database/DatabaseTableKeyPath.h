#pragma once
// The file path column of the track index. Its value for a key is always the
// full path the key registry (PrimaryKeyManager) gives that key, so the
// column keeps no copy of it: it records only which keys it holds, one byte
// per key, and reads the path from the registry when asked. A copy of every
// path in the column, with its value index, cost about as much memory as the
// registry's own name of the file.
//
// It answers as a case-insensitive text column (DatabaseTableIndexedMap with
// lesscasecmp) does, key by key: searches and sorts compare the paths the
// same way, and the keys come back ascending. Unlike the text column it does
// not fold paths that differ only in letter case into one value: each key
// shows its own path (the registry gives such paths keys of their own).
//
// It is a text column in the eyes of every caller that reads one through
// its base: the base's store stays empty and every public operation of the
// base, the introspection of the store included, is answered here. setData
// marks the key as held; the value given is the key's registry path by
// construction (ContentEntryTrackManager), and is not stored. The base's
// parts of a row write under a shared lock (holdsLocked, setDataLocked)
// work on the store and are not to be called: holdsKeyLocked and addLocked
// stand for them.
//
// Seen as a store, every held key has a value of its own, its path, at data
// key key + 1; data key 0 holds the empty text, which no key holds. A key
// that leaves takes its value along: nothing is kept for a free data key.
//
// The registry must outlive the column: the paths are read from it on every
// request. add checks that the registry knows the key.
//
// Every operation takes the column's lock (its own, or the one it shares with
// the other columns of the track index: shareLock), and the registry's lock
// inside it for the paths; the registry never calls back into the column.

#include "Base/Database/DatabaseTableIndexedMap.h"
#include "Base/Utils/AtomicReadWriteLock.h"

#include "OM/GP/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class DatabaseTableKeyPath final : public DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp> {
public:
    using Base = DatabaseTableIndexedMap<OM::GP::WString, lesscasecmp>;

    // Throws when the lock cannot be created.
    DatabaseTableKeyPath();
    ~DatabaseTableKeyPath();

    // The key holds its registry path from now on.
    void add(std::uint32_t key);
    // The parts of add for a caller that holds the lock (for writing, for
    // addLocked) and has checked the key: whether the key is held, and
    // holding it.
    bool holdsKeyLocked(std::uint32_t key) const { return heldLocked(key); }
    void addLocked(std::uint32_t key);
    bool holdsLocked(std::uint32_t key, const OM::GP::WString& value) const = delete;
    void setDataLocked(std::uint32_t key, const OM::GP::WString& value, std::uint32_t hash) = delete;

    void setData(std::uint32_t key, const OM::GP::WString& value) override;
    // The key's registry path; the empty text for a key not held.
    OM::GP::WString getData(std::uint32_t key) const override;
    bool hasData(std::uint32_t key) const override;
    void removeDataFromPrimaryKey(std::uint32_t key) override;
    void clear() override;

    // The store as described above; isChanged is set whenever a key comes
    // or goes and by clear.
    bool isChanged() const override { return m_bPathsChanged.load(); }
    std::uint32_t getDataKey(std::uint32_t key) const override;
    KeySet getKeys(std::uint32_t dataKey) const override;
    OM::GP::WString getValueOfDataKey(std::uint32_t dataKey) const override;
    // 1 + the number of held keys.
    std::size_t getValueCount() const override;

    // As the text column's search and sort (DatabaseTableIndexedMapQueries.h).
    void appendMatchingKeys(const OM::GP::WString& value, const SearchExpression::EOperator& eOperator,
                            std::vector<std::uint32_t>& found) const override;
    void markMatchingKeys(const OM::GP::WString& value, const SearchExpression::EOperator& eOperator,
                          std::vector<std::uint8_t>& marks) const override;
    void sort(const std::vector<std::uint32_t>& keys, std::vector<std::int32_t>& order,
              bool bAscending) const override;

private:
    bool heldLocked(std::uint32_t key) const { return key < m_held.size() && m_held[key] != 0; }

    // Indexed by key: 1 for a key the column holds.
    std::vector<std::uint8_t> m_held;
    // The keys m_held marks.
    std::size_t m_nHeld = 0;
    std::atomic<bool> m_bPathsChanged{false};
};
