#include "OM/GP/MemoryStorage.h"

#include <cstring>
#include <limits>
#include <new>

namespace OM {
namespace GP {

namespace {

// Typed values move one to eight bytes per call; a plain loop beats the
// library call for those.
inline void copyBytes(void* to, const void* from, std::size_t count)
{
    if (count <= 8) {
        auto* t = static_cast<unsigned char*>(to);
        const auto* f = static_cast<const unsigned char*>(from);
        for (std::size_t i = 0; i < count; ++i)
            t[i] = f[i];
    } else {
        std::memcpy(to, from, count);
    }
}

} // namespace

MemoryStorage::~MemoryStorage()
{
    release();
}

void MemoryStorage::release()
{
    if (m_bOwnsBuffer)
        delete[] m_pBuffer;
    m_bOwnsBuffer = false;
    m_pBuffer = nullptr;
}

bool MemoryStorage::initBorrowed(eAccessMode mode, void* buffer, std::size_t size)
{
    release();
    m_pBuffer = static_cast<unsigned char*>(buffer);
    m_nSize = buffer ? size : 0;
    m_nGrowthStep = 0;
    m_nPos = 0;
    m_eAccessMode = mode;
    m_eState = eOpen;
    return true;
}

bool MemoryStorage::init(eAccessMode mode, std::size_t initialSize, std::size_t step)
{
    release();
    m_nSize = 0;
    m_nGrowthStep = 0;
    m_nPos = 0;
    m_eAccessMode = eNotOpen;
    m_eState = eClosed;

    const std::size_t size = initialSize ? initialSize : step;
    // Zero-filled so that a read of bytes never written yields no stale memory.
    unsigned char* buffer = new (std::nothrow) unsigned char[size]();
    if (!buffer)
        return false;
    m_bOwnsBuffer = true;
    m_pBuffer = buffer;
    m_nSize = size;
    m_nGrowthStep = step;
    m_eAccessMode = mode;
    m_eState = eOpen;
    return true;
}

void MemoryStorage::deInit()
{
    release();
    m_nSize = 0;
    m_nGrowthStep = 0;
    m_nPos = 0;
    m_eAccessMode = eNotOpen;
    m_eState = eClosed;
}

std::size_t MemoryStorage::read(void* buffer, std::size_t count)
{
    if (m_eState != eOpen && m_eState != eAtEnd)
        return 0;
    if (count > m_nSize - m_nPos) {
        count = m_nSize - m_nPos;
        m_eState = eError;
    }
    copyBytes(buffer, m_pBuffer + m_nPos, count);
    m_nPos += count;
    if (m_nPos == m_nSize && m_eState != eError)
        m_eState = eAtEnd;
    return count;
}

std::size_t MemoryStorage::write(const void* buffer, std::size_t count)
{
    if (m_eState != eOpen && m_eState != eAtEnd)
        return 0;
    // A read-only storage may lie over bytes the caller must not see changed.
    if (m_eAccessMode == eRead) {
        m_eState = eError;
        return 0;
    }
    if (count > m_nSize - m_nPos)
        count = growFor(count);
    copyBytes(m_pBuffer + m_nPos, buffer, count);
    m_nPos += count;
    if (m_nPos == m_nSize && m_eState != eError)
        m_eState = eAtEnd;
    return count;
}

std::size_t MemoryStorage::growFor(std::size_t count)
{
    const std::size_t fits = m_nSize - m_nPos;
    if (!m_bOwnsBuffer || m_nGrowthStep == 0) {
        m_eState = eError;
        return fits;
    }
    if (count > std::numeric_limits<std::size_t>::max() - m_nPos)
        throw std::bad_alloc();
    const std::size_t needed = m_nPos + count;
    std::size_t newSize = needed;
    if (const std::size_t rest = needed % m_nGrowthStep) {
        if (m_nGrowthStep - rest > std::numeric_limits<std::size_t>::max() - needed)
            throw std::bad_alloc();
        newSize = needed + (m_nGrowthStep - rest);
    }
    if (newSize > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))
        throw std::bad_alloc();
    unsigned char* grown = new unsigned char[newSize]();
    // Only the bytes before the position survive: the write that asked for the
    // room overwrites everything from there on.
    if (m_nPos)
        std::memcpy(grown, m_pBuffer, m_nPos);
    delete[] m_pBuffer;
    m_pBuffer = grown;
    m_nSize = newSize;
    m_eState = eOpen;
    return count;
}

std::int64_t MemoryStorage::getPos() const
{
    return isOpen() ? static_cast<std::int64_t>(m_nPos) : -1;
}

std::int64_t MemoryStorage::getSize() const
{
    return isOpen() ? static_cast<std::int64_t>(m_nSize) : -1;
}

void MemoryStorage::seek(std::int64_t offset, eSeekMode mode)
{
    // Seeking must not turn a closed storage into an open one of size 0.
    if (m_eState == eClosed)
        return;
    // Sizes of a memory buffer stay far below 2^63, so the sums cannot wrap
    // once each operand is checked against the int64 range.
    const auto size = static_cast<std::int64_t>(m_nSize);
    const auto pos = static_cast<std::int64_t>(m_nPos);
    std::int64_t target = pos;
    bool overflow = false;
    switch (mode) {
    case eFromCurrent:
        if (m_eState != eOpen && m_eState != eAtEnd)
            return;
        overflow = __builtin_add_overflow(pos, offset, &target);
        break;
    case eFromStart:
        target = offset;
        break;
    case eFromEnd:
        overflow = __builtin_add_overflow(size, offset, &target);
        break;
    default:
        break;
    }
    if (!overflow && target >= 0 && target <= size) {
        m_nPos = static_cast<std::size_t>(target);
        m_eState = target == size ? eAtEnd : eOpen;
    } else {
        m_eState = eError;
    }
}

} // namespace GP
} // namespace OM
