#pragma once
// Abstract byte storage under the typed streams.

#include <cstddef>
#include <cstdint>

namespace OM {
namespace GP {

// A storage does not report failure per call beyond the byte counts: it keeps
// a state word that callers look at after a sequence of reads or writes.
class IStorage {
public:
    enum eAccessMode : std::int32_t {
        eNotOpen = 0,
        eRead = 1,
        eWrite = 2,
        eReadWrite = 3,
    };

    enum eSeekMode : std::int32_t {
        eFromStart = 0,
        eFromCurrent = 1,
        eFromEnd = 2,
    };

    enum eState : std::int32_t {
        eClosed = 0,
        eOpen = 1,
        // The last operation ended exactly at the end of the data.
        eAtEnd = 2,
        // A short read, a cut or failed write, a failed seek or position query.
        // Reads and writes do nothing until a seek succeeds.
        eError = 3,
    };

    IStorage() = default;
    IStorage(const IStorage&) = delete;
    IStorage& operator=(const IStorage&) = delete;
    virtual ~IStorage();

    // True in every state but closed, the error state included.
    virtual bool isOpen() const;
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    // The position, or -1 when closed or when it cannot be told.
    virtual std::int64_t getPos() const = 0;
    virtual void seek(std::int64_t offset, eSeekMode mode) = 0;
    // The number of bytes the storage holds, or -1 when it cannot be told.
    // Readers use it to check a length taken from the data against what
    // remains before they allocate anything.
    virtual std::int64_t getSize() const = 0;

    eAccessMode getAccessMode() const { return m_eAccessMode; }
    eState getState() const { return m_eState; }
    // Puts an open storage into the error state, for a reader that found the
    // data inconsistent (a length that runs past the end); a closed storage
    // stays closed.
    void setError();

protected:
    eAccessMode m_eAccessMode = eNotOpen;
    // Mutable: a failed position query is an error like a failed read.
    mutable eState m_eState = eClosed;
};

} // namespace GP
} // namespace OM
