#include "OM/GP/FreeMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

namespace OM {
namespace GP {

namespace {

// Filled by static initialisers, read by any thread: no lock, no
// construction order to wait for (both are constant-initialised).
constexpr std::size_t kMaxHolders = 8;
std::atomic<void (*)()> s_letGo[kMaxHolders] = {};
std::atomic<std::size_t> s_uHolders{0};

} // namespace

bool letGoOnGiveBack(void (*pLetGo)())
{
    const std::size_t uSlot = s_uHolders.fetch_add(1);
    if (uSlot >= kMaxHolders)
        return false;
    s_letGo[uSlot].store(pLetGo);
    return true;
}

void giveBackFreeMemory()
{
    const std::size_t uHolders = s_uHolders.load();
    for (std::size_t i = 0; i < uHolders && i < kMaxHolders; ++i) {
        if (void (*pLetGo)() = s_letGo[i].load())
            pLetGo();
    }
    malloc_trim(0);
}

} // namespace GP
} // namespace OM
