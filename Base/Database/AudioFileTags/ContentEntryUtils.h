#pragma once
// Helpers of the tag readers and writers that work on whole tracks.

#include "Base/Utils/SmartPtr.h"

class ContentEntryTrack;

class ContentEntryUtils {
public:
    ContentEntryUtils() = delete;

    // Merges a file's standard tag into the reference track, property by
    // property, and returns a copy of the reference afterwards (null only
    // when no track copy could be made). The reference is the private-tag
    // track when bPrivateTagFound, else the earlier track; it is changed in
    // place, the standard track only read. A standard value wins where it is
    // present and really differs; the reference keeps its value where the
    // standard tag has none, where a standard date is no valid date, where
    // a private tag brought a cover-art id, and where the tempo is locked.
    static SmartPtr<ContentEntryTrack> CompareAndMergeContentEntries(SmartPtr<ContentEntryTrack> earlier,
                                                                     SmartPtr<ContentEntryTrack> privateTag,
                                                                     SmartPtr<ContentEntryTrack> standard,
                                                                     bool bPrivateTagFound);
    // The same merge without the copy: the merged reference itself, null
    // when there is no reference or no standard track.
    static ContentEntryTrack* mergeIntoReference(const SmartPtr<ContentEntryTrack>& earlier,
                                                 const SmartPtr<ContentEntryTrack>& privateTag,
                                                 const SmartPtr<ContentEntryTrack>& standard, bool bPrivateTagFound);

    // Zero bytes to append behind a freshly encoded private tag of newSize
    // bytes, when the file held one of oldSize bytes (bHaveOld): 512 for a
    // new or growing tag, the difference for a shrinking one, -1 (none) for
    // an equal one.
    static int calcPaddingBytes(bool bHaveOld, int nOldSize, int nNewSize);
};
