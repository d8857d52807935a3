#pragma once
// The owner of a collection, its list tree and its commit protocol. An entry
// reaches its manager through its collection; nothing more of the manager is
// used by the entries.

#include "Base/Utils/RefCount.h"

class ContentCollectionMgr : public RefCount {
protected:
    ContentCollectionMgr() = default;
    ~ContentCollectionMgr() override = default;
};
