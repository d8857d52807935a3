/*
 * Carries the MPEG read and write over to the shared TagLib ID3v2 code, tagged as an MPEG file. It
 * reports the boolean success of that code as 0 and failure as 1.
 */
#pragma once
// The tag class of MPEG audio (mp3) files, through their ID3v2 tag.

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"

class Id3Tag : public AudioFileTag, public TagLibId3v2FileTag {
public:
    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override
    {
        return readTagLibID3v2(eFileMPEG, track, bQuickRead, bWithAnalysisData) ? 0 : 1;
    }
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag, bool bWithAnalysisData,
                         bool bPrivateTagOnly) override
    {
        return writeTagLibID3v2(eFileMPEG, track, bWritePrivateTag, bWithAnalysisData, bPrivateTagOnly) ? 0 : 1;
    }
};
