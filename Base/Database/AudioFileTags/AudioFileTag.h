#pragma once
// The single entry of the tag layer: reads an audio file's tags into a track,
// writes a track into its file's tags, or removes the family's private tag.
//
// The file is the one of the track's primary key; its registered type picks
// the tag class (mp3, mp4, wav, flac, ogg, aiff), which is made on the stack
// for the one call. Results: 0 done, 1 the file does not exist or the tag
// class failed, 2 the file exists but its type has no tag class.
//
// Every call must be made under ContentEntryTrack::m_csGlobalTagRWLock: the
// tag classes share process-wide scratch state and rewrite files in place.

#include "Base/Database/AudioFileTags/FileTag.h"
#include "Base/Utils/SmartPtr.h"

class ContentEntryTrack;

class AudioFileTag : public FileTag {
public:
    // bQuickRead: only what a listing needs (every caller passes false).
    // bWithAnalysisData: also the private tag's stripe and transient data.
    [[nodiscard]] static int readTag(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                                     bool bWithAnalysisData);
    // bWritePrivateTag: encode and store a new private tag; the one the file
    // carries is dropped either way. bWithAnalysisData: the new private tag
    // carries stripe and transient data. bPrivateTagOnly: leave the standard
    // fields alone.
    [[nodiscard]] static int writeTag(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                                      bool bWithAnalysisData, bool bPrivateTagOnly);
    // writeTag without a new private tag: the file keeps its standard fields,
    // rewritten from the track, and loses the private tag.
    [[nodiscard]] static int removeBinaryZendrixTag(const SmartPtr<const ContentEntryTrack>& track);

    // 0 success, 1 failure.
    virtual int readTagInternal(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead,
                                bool bWithAnalysisData) = 0;
    virtual int writeTagInternal(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                                 bool bWithAnalysisData, bool bPrivateTagOnly) = 0;

protected:
    // Tag objects live on the dispatcher's stack only; they are never deleted
    // through this base.
    AudioFileTag() = default;
    ~AudioFileTag() = default;
};
