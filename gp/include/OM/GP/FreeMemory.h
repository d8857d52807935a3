#pragma once
// Memory the process freed, given back to the system. The allocator keeps
// what a large piece of work freed for the next allocations, and after a
// failure that took gigabytes the process would hold them for the rest of
// its run; this hands back every free page it can.
//
// Memory kept for reuse (a buffer that keeps its room from one piece of
// work to the next) is not free, and no trim can hand it back: its holder
// registers, once, how to let go of it, and a give-back lets go of it
// first. The holder's function runs on the thread that gives memory back,
// which must be the one that uses the holder (or hold the lock that guards
// it).

namespace OM {
namespace GP {

void giveBackFreeMemory();

// Registers pLetGo, which empties a holder of memory kept for reuse and
// gives its room up; called by every later giveBackFreeMemory. False when
// no more can be registered (a handful can).
[[nodiscard]] bool letGoOnGiveBack(void (*pLetGo)());

} // namespace GP
} // namespace OM
