// The program's C++ allocation functions: a per-thread cache of small free
// blocks in front of the C library's allocator.
//
// Reading a tag makes and frees several hundred small blocks per track
// inside the tag library, while the collection keeps growing around them.
// The C library keeps only a handful of free blocks of each size per thread;
// the rest go back to its shared bins, whose blocks lie spread over a heap of
// a few hundred megabytes once the collection is large, so every track's
// blocks come from cold memory. Keeping a few hundred blocks of each size per
// thread hands the same hot blocks back track after track.
//
// Blocks are sorted by their usable size, so a block is handed out only for
// requests it can hold, whatever the C library's block layout. Larger blocks
// and over-aligned requests go straight to the C library. A thread's cache
// is given back when the thread ends.
//
// Sanitizer builds keep the standard functions: a cache would hide
// use-after-free and mismatched frees from them.

#include "SmallBlockCache.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace OM {
namespace GP {
namespace SmallBlockCache {

namespace {

// One list per 16-byte step of block size.
struct Lists {
    void* apHead[kClasses];
    std::uint16_t auCount[kClasses];
    bool bRegistered;
    bool bClosed;
};

// Plain data: no constructor or destructor, so every access is one
// thread-pointer offset, also while other thread-local objects are torn down.
thread_local Lists t_lists;

// The cache keeps the small blocks, so the C library's own fast bins would
// only hold the blocks it spills; yet every larger request first merges all
// of those, scattered over the whole heap. Without fast bins a spilled
// block goes straight to the ordinary bins.
const int s_iNoFastBins = ::mallopt(M_MXFAST, 0);

void giveBack(Lists& lists)
{
    for (std::size_t i = 0; i < kClasses; ++i) {
        void* p = lists.apHead[i];
        while (p) {
            void* pNext = *static_cast<void**>(p);
            std::free(p);
            p = pNext;
        }
        lists.apHead[i] = nullptr;
        lists.auCount[i] = 0;
    }
}

// Gives the thread's cache back when the thread ends; later frees on that
// thread go straight to the C library.
struct Closer {
    Closer() = default;
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;
    ~Closer()
    {
        t_lists.bClosed = true;
        giveBack(t_lists);
    }
};

void registerCloser()
{
    t_lists.bRegistered = true;
    static thread_local Closer s_closer;
    (void)s_closer;
}

} // namespace

void* take(std::size_t uSize)
{
    if (uSize <= kLargestRequest) {
        Lists& lists = t_lists;
        const std::size_t i = requestClass(uSize);
        void* p = lists.apHead[i];
        if (p) {
            lists.apHead[i] = *static_cast<void**>(p);
            --lists.auCount[i];
            return p;
        }
    }
    return std::malloc(uSize == 0 ? 1 : uSize);
}

void give(void* p)
{
    if (!p)
        return;
    const std::size_t i = blockClass(::malloc_usable_size(p));
    Lists& lists = t_lists;
    if (i < kClasses && lists.auCount[i] < kKeepPerClass && !lists.bClosed) {
        if (!lists.bRegistered)
            registerCloser();
        *static_cast<void**>(p) = lists.apHead[i];
        lists.apHead[i] = p;
        ++lists.auCount[i];
        return;
    }
    std::free(p);
}

std::size_t cachedBlocks()
{
    std::size_t uCount = 0;
    for (std::size_t i = 0; i < kClasses; ++i)
        uCount += t_lists.auCount[i];
    return uCount;
}

bool active()
{
    return true;
}

} // namespace SmallBlockCache
} // namespace GP
} // namespace OM

namespace {

void* allocateOrThrow(std::size_t uSize)
{
    for (;;) {
        if (void* p = OM::GP::SmallBlockCache::take(uSize))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void* allocateOrNull(std::size_t uSize) noexcept
{
    try {
        return allocateOrThrow(uSize);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

void* operator new(std::size_t uSize)
{
    return allocateOrThrow(uSize);
}

void* operator new[](std::size_t uSize)
{
    return allocateOrThrow(uSize);
}

void* operator new(std::size_t uSize, const std::nothrow_t&) noexcept
{
    return allocateOrNull(uSize);
}

void* operator new[](std::size_t uSize, const std::nothrow_t&) noexcept
{
    return allocateOrNull(uSize);
}

void operator delete(void* p) noexcept
{
    OM::GP::SmallBlockCache::give(p);
}

void operator delete[](void* p) noexcept
{
    OM::GP::SmallBlockCache::give(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    OM::GP::SmallBlockCache::give(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    OM::GP::SmallBlockCache::give(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    OM::GP::SmallBlockCache::give(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    OM::GP::SmallBlockCache::give(p);
}

#else

namespace OM {
namespace GP {
namespace SmallBlockCache {

std::size_t cachedBlocks()
{
    return 0;
}

bool active()
{
    return false;
}

} // namespace SmallBlockCache
} // namespace GP
} // namespace OM

#endif
