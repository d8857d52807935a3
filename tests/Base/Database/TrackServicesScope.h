#pragma once
// The services every track needs (the primary keys and the track record's
// shared state), started for a suite after the platform library and stopped
// with the object, once the released entries are deleted.

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"

namespace entrytest {

class TrackServicesScope {
public:
    TrackServicesScope()
    {
        PrimaryKeyManager::getInstance()->init();
        ContentEntryTrack::staticInit();
    }
    ~TrackServicesScope()
    {
        RefCount::processDelete(false);
        ContentEntryTrack::staticDeinit();
        PrimaryKeyManager::getInstance()->deInit();
        PrimaryKeyManager::destroy();
    }
    TrackServicesScope(const TrackServicesScope&) = delete;
    TrackServicesScope& operator=(const TrackServicesScope&) = delete;
};

} // namespace entrytest
