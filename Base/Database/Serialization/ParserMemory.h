#pragma once
// The memory of the collection-file parser. A parse allocates a few large
// buffers (each input reader holds some 200 KB of its own) and frees them at
// its end; from the general allocator every such buffer is a mapping made
// and dropped again, a pair of system calls per buffer and parse. These
// blocks are kept in a small cache shared by all parses and handed out
// again; everything smaller goes to the general allocator unchanged.

#include <xercesc/framework/MemoryManager.hpp>

#include <cstddef>

class ParserMemory : public xercesc::MemoryManager {
public:
    // The one instance; it outlives every parse and holds no parser object.
    static ParserMemory& instance();

    xercesc::MemoryManager* getExceptionMemoryManager() override { return this; }
    // Throws xercesc::OutOfMemoryException as the parser's own manager does.
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

    // Blocks of this size or more are cached.
    static constexpr std::size_t kCachedFrom = 32 * 1024;
    // Blocks kept while no parse uses them.
    static constexpr std::size_t kMaxCached = 16;
};
