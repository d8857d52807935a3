/*
 * Routes the tag reader's and writer's calls to the shared Xiph comment code as an Ogg Vorbis
 * file, turning its true into 0 and its false into 1.
 */
#pragma once
// The tag class of Ogg Vorbis files, through their Xiph comment.

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/xiph/TagLibXiphCommentTag.h"

class VorbisTag : public AudioFileTag, public TagLibXiphCommentTag {
public:
    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override
    {
        // Only success or failure comes back here, not the cause of a failure.
        return readTagLibXiph(eFileOggVorbis, track, bQuickRead, bWithAnalysisData) ? 0 : 1;
    }
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag, bool bWithAnalysisData,
                         bool bPrivateTagOnly) override
    {
        return writeTagLibXiph(eFileOggVorbis, track, bWritePrivateTag, bWithAnalysisData, bPrivateTagOnly) ? 0 : 1;
    }
};
