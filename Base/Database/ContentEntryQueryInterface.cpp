#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"

template <>
bool ContentEntry::queryInterface<ContentEntryTrack>(SmartPtr<ContentEntryTrack>& out)
{
    if (getEntryType() != eContentEntryTypeTrack)
        return false;
    // The temporary holds the entry (forced, as the caller vouches for it)
    // while out takes its own reference the checked way.
    const SmartPtr<ContentEntryTrack> self(static_cast<ContentEntryTrack*>(this));
    out = self;
    return true;
}
