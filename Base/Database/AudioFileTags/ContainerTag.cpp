#include "Base/Database/AudioFileTags/ContainerTag.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/TagLibTrackSupport.h"
#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"
#include "Base/Database/ContentEntryTrack.h"

bool ContainerTag::beginRead(const SmartPtr<ContentEntryTrack>& track, bool bQuickRead, bool bWithAnalysisData,
                             AudioFileInput& in)
{
    m_spTrack = track;
    m_bWithAnalysisData = bWithAnalysisData;
    m_bQuickRead = bQuickRead;
    m_sError.clear();
    return in.openTrackFile(track.get(), m_sError);
}

bool ContainerTag::beginWrite(const SmartPtr<const ContentEntryTrack>& track, bool bWritePrivateTag,
                              bool bWithAnalysisData, AudioFileInput& in)
{
    m_spTrack = track ? taglibtrack::copyAsTrack(*track) : nullptr;
    m_bWritePrivateTag = bWritePrivateTag;
    m_bWithAnalysisData = bWithAnalysisData;
    m_sError.clear();
    std::string sError;
    if (!in.openTrackFile(m_spTrack.get(), sError)) {
        if (!sError.empty())
            failWrite(in.path(), sError);
        return false;
    }
    // The values to write were read from the file in the state the read
    // took before it read them, and the track's lookups found it so for the
    // stamp check before this write: a file edited since, even between the
    // read and that check or between the open above and its look at the
    // file, is not written over with them.
    struct stat found;
    if ((!taglibtrack::existingFileOf(*m_spTrack, &found).empty() && !fileio::sameFileState(in.state(), found)) ||
        tagread::changedSinceRead(in.path(), in.state())) {
        failWrite(in.path(), tagread::changedText(in.path()));
        return false;
    }
    return true;
}

int ContainerTag::keepAsIs(const AudioFileInput& in, HeldBytes held)
{
    std::string sError;
    tagread::addReadTo(in.path(), held);
    if (!SafeFileReplace::keepAsIs(in.fd(), in.path(), in.state(), sError, std::move(held)))
        return failWrite(in.path(), sError);
    return 0;
}

bool ContainerTag::beginReplace(SafeFileReplace& out, const AudioFileInput& in)
{
    if (out.begin(in.fd(), &in.state())) {
        tagread::forEachRead(in.path(),
                             [&](std::uint64_t uAt, const void* p, std::size_t n) { out.expectHeld(uAt, p, n); });
        return true;
    }
    failWrite(in.path(), out.error());
    return false;
}

int ContainerTag::failWrite(const std::string& sPath, const std::string& sWhy)
{
    m_sError = sWhy;
    reportTagFileError("write", sPath, sWhy);
    return 1;
}

bool ContainerTag::fail(const std::string& sWhy)
{
    m_sError = sWhy;
    return false;
}
