// Load and save of the collection file.

#include "Base/Database/ContentCollectionMgr.h"

int ContentCollectionMgr::serialize(const OM::GP::FileName&, bool, bool, bool, bool, volatile bool*)
{
    // The collection-file layer is not there yet: nothing is read, written or
    // reset, and the caller learns that the pass failed.
    return 2;
}
