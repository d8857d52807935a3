#pragma once
// The per-thread cache of small free blocks behind the program's C++
// allocation functions (SmallBlockCache.cpp). Exposed for the tests.

#include <cstddef>
#include <cstdint>

namespace OM {
namespace GP {
namespace SmallBlockCache {

// Lists of 16-byte steps: list i holds blocks with room for at least
// 16 i + 24 bytes and serves requests of at most that many.
constexpr std::size_t kClasses = 64;
constexpr std::size_t kLargestRequest = 16 * (kClasses - 1) + 24;
// Free blocks kept per list and thread: enough for the several hundred
// same-sized blocks one track's tag read makes and frees.
constexpr std::uint16_t kKeepPerClass = 192;

constexpr std::size_t requestClass(std::size_t uSize)
{
    return uSize <= 24 ? 0 : (uSize + 7) / 16 - 1;
}

// kClasses and above: not kept.
constexpr std::size_t blockClass(std::size_t uUsable)
{
    return uUsable < 24 ? kClasses : (uUsable - 24) / 16;
}

// Blocks the calling thread keeps now; 0 in builds without the cache.
std::size_t cachedBlocks();
// Whether the program's allocation functions go through the cache.
bool active();

void* take(std::size_t uSize);
void give(void* p);

} // namespace SmallBlockCache
} // namespace GP
} // namespace OM
