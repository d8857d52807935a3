#pragma once
// What the tag classes that walk and rewrite a container themselves (MP4
// atoms, RIFF chunks) share: the track a call works on, the reason of the
// last failure, and the start of every write.

#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/replace/HeldBytes.h"

#include <string>
#include <vector>

class AudioFileInput;
class SafeFileReplace;

class ContainerTag : public AudioFileTag {
public:
    // Why the last read or write failed; empty after success.
    const std::string& lastError() const noexcept { return m_sError; }

protected:
    ContainerTag() = default;
    ~ContainerTag() = default;

    // Starts a read: the track to fill, the read's options, no error yet,
    // and the track's file open. False when it can not be opened (the
    // reason is in m_sError).
    [[nodiscard]] bool beginRead(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData,
                                 AudioFileInput& in);
    // Starts a write: a copy of the track to write from, the write's
    // options, no error yet, and the track's file open for reading. False
    // when the file can not be opened (reported when there is a reason), or
    // when the file opened is not in the state its read found it in, or the
    // track's lookups last found it in (changed since it was read:
    // reported).
    [[nodiscard]] bool beginWrite(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                                  bool bWithAnalysisData, AudioFileInput& in);
    // Ends a write that would give the file read through `in` what it holds
    // already: nothing is written, its stamp stays, and it is done once what
    // it holds is on the drive; `held`, the bytes compared with what the
    // write would give, and those the track's values were read from
    // (tagread), must still be there then (SafeFileReplace::keepAsIs).
    // The write's result.
    int keepAsIs(const AudioFileInput& in, HeldBytes held = HeldBytes());
    // Begins the replacement of the file read through `in`: the name must
    // still lead to it, as it was opened, and hold the bytes the track's
    // values were read from (tagread) before the rename. False when it can
    // not (reported).
    [[nodiscard]] bool beginReplace(SafeFileReplace& out, const AudioFileInput& in);
    // Records why the write of the file failed and reports it; the write's
    // result.
    int failWrite(const std::string& sPath, const std::string& sWhy);
    // Records why a step failed; false.
    bool fail(const std::string& sWhy);

    SmartPtr<ContentEntryTrack> m_spTrack;
    bool m_bWritePrivateTag = false;
    bool m_bWithAnalysisData = false;
    bool m_bQuickRead = false;
    // During a write: the private tag it stores, empty when it stores none.
    std::vector<unsigned char> m_vecPrivateTag;
    std::string m_sError;
};
