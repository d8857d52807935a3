#pragma once
// What a collection manager tells its listeners. Listeners are registered
// with ContentCollectionMgr::addListener from any thread; the manager neither
// owns nor deletes them.

#include "Base/Database/ContentEntryPrimaryKey.h"

#include "OM/GP/Types.h"

#include <set>

class ContentCollectionMgrListener {
public:
    virtual ~ContentCollectionMgrListener() = default;

    // Progress of a collection-file pass: phase 0 while reading, 1 while
    // writing; percent from 0 to 100.
    virtual void onCollectionProgress(int nPhase, float fPercent) = 0;
    // The keys of the entries committed since the last call.
    virtual void onEntriesCommitted(const std::set<ContentEntryPrimaryKey>& keys) = 0;
    // The tree paths of the lists committed, emptied or shortened since the
    // last call.
    virtual void onListsCommitted(const std::set<OM::GP::WString>& paths) = 0;
};
