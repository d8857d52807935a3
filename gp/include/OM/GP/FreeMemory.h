#pragma once
// Memory the process freed, given back to the system. The allocator keeps
// what a large piece of work freed for the next allocations, and after a
// failure that took gigabytes the process would hold them for the rest of
// its run; this hands back every free page it can.

namespace OM {
namespace GP {

void giveBackFreeMemory();

} // namespace GP
} // namespace OM
