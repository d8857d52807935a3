#include "Base/Database/Serialization/ParserMemory.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OM_PARSER_MEMORY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OM_PARSER_MEMORY_ASAN 1
#endif
#ifdef OM_PARSER_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Every block starts with its size, so that deallocate knows where it goes.
// The header keeps the caller's part aligned as malloc aligns.
struct alignas(alignof(std::max_align_t)) Header {
    std::size_t nSize;
};

// A cached block is unusable until handed out again: under the address
// sanitizer it is poisoned meanwhile, so a parser bug that uses a freed
// buffer is still found.
void poison(Header* pBlock)
{
#ifdef OM_PARSER_MEMORY_ASAN
    ASAN_POISON_MEMORY_REGION(pBlock + 1, pBlock->nSize);
#else
    (void)pBlock;
#endif
}

void unpoison(Header* pBlock)
{
#ifdef OM_PARSER_MEMORY_ASAN
    ASAN_UNPOISON_MEMORY_REGION(pBlock + 1, pBlock->nSize);
#else
    (void)pBlock;
#endif
}

struct Cache {
    std::mutex mx;
    std::vector<Header*> blocks;

    ~Cache()
    {
        for (Header* pBlock : blocks)
            std::free(pBlock);
    }
};

Cache& cache()
{
    static Cache s_cache;
    return s_cache;
}

} // namespace

ParserMemory& ParserMemory::instance()
{
    static ParserMemory s_memory;
    return s_memory;
}

void* ParserMemory::allocate(XMLSize_t size)
{
    if (size >= kCachedFrom) {
        Cache& c = cache();
        std::lock_guard<std::mutex> lock(c.mx);
        for (auto it = c.blocks.begin(); it != c.blocks.end(); ++it) {
            Header* pBlock = *it;
            if (pBlock->nSize == size) {
                c.blocks.erase(it);
                unpoison(pBlock);
                return pBlock + 1;
            }
        }
    }
    if (size > static_cast<XMLSize_t>(-1) - sizeof(Header))
        throw xercesc::OutOfMemoryException();
    auto* pBlock = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (!pBlock)
        throw xercesc::OutOfMemoryException();
    pBlock->nSize = size;
    return pBlock + 1;
}

void ParserMemory::deallocate(void* p)
{
    if (!p)
        return;
    Header* pBlock = static_cast<Header*>(p) - 1;
    if (pBlock->nSize >= kCachedFrom) {
        Cache& c = cache();
        std::lock_guard<std::mutex> lock(c.mx);
        if (c.blocks.size() < kMaxCached) {
            poison(pBlock);
            c.blocks.push_back(pBlock);
            return;
        }
    }
    std::free(pBlock);
}
