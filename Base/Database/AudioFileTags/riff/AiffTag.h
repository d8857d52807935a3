/*
 * Reads and writes AIFF tags through the shared ID3v2 code, given eFileAIFF. Each of its two
 * methods turns that code's bool into the int the base class returns: 0 on success, 1 on failure.
 */
#pragma once
// The tag class of AIFF files, through the ID3v2 tag of their "ID3 " chunk.

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

class AiffTag : public AudioFileTag, public TagLibId3v2FileTag {
public:
    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override
    {
        return readTagLibID3v2(eFileAIFF, track, bQuickRead, bWithAnalysisData) ? 0 : 1;
    }
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag, bool bWithAnalysisData,
                         bool bPrivateTagOnly) override
    {
        return writeTagLibID3v2(eFileAIFF, track, bWritePrivateTag, bWithAnalysisData, bPrivateTagOnly) ? 0 : 1;
    }
};
