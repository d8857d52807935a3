#include "OM/GP/FreeMemory.h"

#include <malloc.h>

namespace OM {
namespace GP {

void giveBackFreeMemory()
{
    malloc_trim(0);
}

} // namespace GP
} // namespace OM
