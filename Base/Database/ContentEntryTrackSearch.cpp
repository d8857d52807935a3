#include "Base/Database/ContentEntryTrack.h"

#include "Base/Database/SearchExpression.h"

bool ContentEntryTrack::matchRegularExpression(const SearchExpression&) const
{
    // Track search matching is not built yet: no term matches a track.
    return false;
}
