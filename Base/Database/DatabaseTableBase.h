#pragma once
// The interface shared by every column table of the track index: one value
// of type T per primary key (the number of a ContentEntryPrimaryKey).
//
// getData hands the value back by value. The tables are read from several
// threads while the owner thread writes them, and a reference into a table
// is only good as long as nobody grows, clears or recycles the slot it
// points at; a copy taken under the table's read lock never goes stale.
//
// Tables are owned and destroyed as concrete members, never through this
// interface, hence the protected non-virtual destructor.

#include <cstdint>

template <class T>
class DatabaseTableBase {
public:
    using value_type = T;

    virtual void setData(std::uint32_t key, const T& value) = 0;
    // The key's value, or the default value (T()) for a key without one.
    virtual T getData(std::uint32_t key) const = 0;
    virtual bool hasData(std::uint32_t key) const = 0;
    virtual void removeDataFromPrimaryKey(std::uint32_t key) = 0;
    virtual void clear() = 0;

protected:
    DatabaseTableBase() = default;
    DatabaseTableBase(const DatabaseTableBase&) = default;
    DatabaseTableBase& operator=(const DatabaseTableBase&) = default;
    ~DatabaseTableBase() = default;
};
