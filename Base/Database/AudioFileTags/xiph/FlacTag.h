#pragma once
// The tag class of FLAC files: their Xiph comment, then the pictures of
// their PICTURE metadata blocks. The ID3v2 base is carried but never used:
// FLAC files are tagged through their comment only.

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/id3v2/TagLibId3v2FileTag.h"
#include "Base/Database/AudioFileTags/xiph/TagLibXiphCommentTag.h"

class FlacTag : public AudioFileTag, public TagLibId3v2FileTag, public TagLibXiphCommentTag {
public:
    int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData) override;
    int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag, bool bWithAnalysisData,
                         bool bPrivateTagOnly) override
    {
        return writeTagLibXiph(TagLibXiphCommentTag::eFileFLAC, track, bWritePrivateTag, bWithAnalysisData,
                               bPrivateTagOnly)
                   ? 0
                   : 1;
    }
};
