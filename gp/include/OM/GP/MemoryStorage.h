#pragma once
// Byte storage over a memory buffer, borrowed from the caller or owned and
// growing as it is written.

#include "OM/GP/Storage.h"

#include <cstddef>
#include <cstdint>

namespace OM {
namespace GP {

class MemoryStorage : public IStorage {
public:
    MemoryStorage() = default;
    ~MemoryStorage() override;

    // Opens the storage over a caller's buffer of `size` bytes, which is never
    // grown or freed. A write past its end is cut to what fits. (A template so
    // that init(mode, 0, step) picks the owned form below.)
    template <class T>
    bool init(eAccessMode mode, T* buffer, std::size_t size)
    {
        return initBorrowed(mode, static_cast<void*>(buffer), size);
    }
    // Opens the storage over an owned buffer of `initialSize` bytes (`step`
    // bytes when 0) that grows in multiples of `step` as it is written; with
    // a step of 0 it never grows. False when no buffer can be had.
    bool init(eAccessMode mode, std::size_t initialSize, std::size_t step);
    // Frees an owned buffer and closes the storage.
    void deInit();

    std::size_t read(void* buffer, std::size_t count) override;
    std::size_t write(const void* buffer, std::size_t count) override;
    std::int64_t getPos() const override;
    void seek(std::int64_t offset, eSeekMode mode) override;
    // The end of the storage; for an owned buffer its capacity, not the amount
    // written (getPos() after writing from the start tells that).
    std::int64_t getSize() const override;

    // The bytes; a writer that filled an owned buffer takes them from here.
    // Bytes of an owned buffer that were never written are zero.
    unsigned char* getBuffer() { return m_pBuffer; }
    const unsigned char* getBuffer() const { return m_pBuffer; }

    // How many of `count` bytes can be written at the position, growing an
    // owned buffer when it may; cut writes put the storage into the error
    // state. Raises std::bad_alloc when the bigger buffer cannot be had.
    std::size_t growFor(std::size_t count);

private:
    bool initBorrowed(eAccessMode mode, void* buffer, std::size_t size);
    void release();

    bool m_bOwnsBuffer = false;
    unsigned char* m_pBuffer = nullptr;
    std::size_t m_nSize = 0;
    std::size_t m_nGrowthStep = 0;
    std::size_t m_nPos = 0;
};

} // namespace GP
} // namespace OM
