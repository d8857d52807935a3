#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/IAppBase.h"
#include "Base/Utils/Scheduler.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/AudioFileTags/AudioFileTag.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/ContentEntryTrackFileStamp.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/CDDAAudioStream.h"
#include "Base/Media/CoverArtManager.h"
#include "Base/Utils/Log.h"

#include "OM/GP/FileManager.h"
#include "OM/GP/Format.h"
#include "OM/GP/String.h"

#include <sys/stat.h>

#include <climits>

namespace {

enum ETagResult : std::int32_t {
    eTagDone = 0,
    eTagFailed = 1,
    eTagNotSupported = 2,
    eTagAudioCD = 3,
    eTagFileChanged = 4,
};

// Holds the process-wide tag lock for a scope, whichever way it is left.
class TagLock {
public:
    TagLock() { ContentEntryTrack::m_csGlobalTagRWLock.enter(); }
    ~TagLock() { ContentEntryTrack::m_csGlobalTagRWLock.leave(); }
    TagLock(const TagLock&) = delete;
    TagLock& operator=(const TagLock&) = delete;
};

// The track held for the duration of one tag-layer call. Taken as a copy of
// a SmartPtr would be: a track that no holder keeps alive any more is not
// revived (and then destroyed behind its caller's back), the call gets null
// and fails.
template <class T>
SmartPtr<T> holdForCall(T* pTrack)
{
    SmartPtr<T> held;
    held.assignFromSmartPointer(pTrack);
    return held;
}

const OM::GP::FileName& fileOf(const ContentEntryTrack& track)
{
    return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey());
}

// Takes the size and the stamp of the track's file as a tag write of this
// thread left it. A new file that waits in the open batch has not replaced
// the original yet, whose state the name still shows: the write's own state
// of the new file is what the name shows once it has. Any other write shows
// at the name already (one in place, even while its flush waits in the
// batch): the state its writer noted, or else one question to the disk, is
// the file's.
void takeWrittenFileState(ContentEntryTrack& track, const ReplaceBatch* pBatch, std::uint64_t uIssuedBefore)
{
    OM::GP::FileStatus status;
    struct stat written;
    if (pBatch && pBatch == ReplaceBatch::active() && pBatch->issued() != uIssuedBefore &&
        pBatch->newFileState(pBatch->issued() - 1, written)) {
        status = OM::GP::FileManager::statusOf(written);
    } else if (!OM::GP::FileManager::getFileStatus(fileOf(track), status, true)) {
        return;
    }
    track.takeFileStatus(status);
}

// The line is only formatted when somebody keeps it: this runs once or twice
// for every track of a conversion, and the converter never starts the log.
void logForFile(EVerbosity eLevel, const OM::GP::WChar* pFormat, const ContentEntryTrack& track)
{
    if (!Log::isInited())
        return;
    Log::log(eLevel, OM::GP::DETAIL::BasicFormat(pFormat, fileOf(track).getFull()));
}

void logWriteResult(std::int32_t nResult, const ContentEntryTrack& track)
{
    switch (nResult) {
    case eTagDone:
        logForFile(eVerbosityDebug, u"ID3-Tags successfully written for %1%.", track);
        break;
    case eTagFailed:
        logForFile(eVerbosityWarning, u"ID3-Tags could not be written for %1%.", track);
        break;
    case eTagNotSupported:
        logForFile(eVerbosityWarning, u"ID3-Tags are not supported for %1%.", track);
        break;
    default:
        break;
    }
}

// A write that finds the file newer than the track's record (or gone) is
// not made: the tags were read from another file than the one it would write.
std::int32_t failChangedSinceRead(const ContentEntryTrack& track)
{
    const OM::GP::FileName& file = fileOf(track);
    const std::string sPath = file.getSystemPath(false);
    failTagWrite(track, sPath,
                 OM::GP::FileManager::existsFile(file) ? sPath + " was changed by another program since it was read"
                                                       : sPath + " was deleted or renamed by another program");
    return eTagFileChanged;
}

void clearPersistentBit(ContentEntryTrack& track, std::uint32_t uBit)
{
    track.setFlags(ePersistentFlags, track.getFlags(ePersistentFlags) & ~uBit);
}

// Whether a file stamped at (nTime, nNanoseconds) within the day of the
// record is no newer than the record's time. The record's fraction is known
// only for a stamp this process took from the file itself; a stamp read from
// a collection file is compared in whole seconds, as it was stored.
bool isNotNewer(const TrackFileStamp& file, std::int32_t nRecordTime, std::int32_t nRecordNanoseconds)
{
    if (file.nTime != nRecordTime)
        return file.nTime < nRecordTime;
    return nRecordNanoseconds < 0 || file.nNanoseconds <= nRecordNanoseconds;
}

} // namespace

std::int32_t ContentEntryTrack::readFileTag(bool bQuickRead)
{
    if (!isReadable()) {
        checkReadability(false);
        if (!isReadable())
            return eTagFailed;
    }

    TagLock lock;
    if (getInt(eFileSizeKB) < 0) {
        determineSizeInKB();
        if (getInt(eFileSizeKB) < 0)
            return eTagFailed;
    }

    if (!isAudioCDTrack()) {
        const std::int32_t nResult = AudioFileTag::readTag(holdForCall(this), bQuickRead, true);
        if (nResult == eTagDone)
            recheckAnalysisFiles();
        if (getText(eTitle).empty())
            setText(eTitle, fileOf(*this).getNameBody());
        if (nResult == eTagFailed) {
            logForFile(eVerbosityWarning, u"ID3-Tags could not be read for %1%.", *this);
            return eTagFailed;
        }
        if (nResult != eTagDone)
            return nResult;
    } else {
        const OM::GP::FileName file = fileOf(*this);
        const OM::GP::WString sBody = file.getNameBody();
        if (sBody.size() < 7)
            return eTagFailed;
        // "Track12": the number after the first five characters.
        const int nTrackNumber = OM::GP::LexicalCast<int>(sBody.substr(5));
        const int nIndex = nTrackNumber == INT_MIN ? INT_MIN : nTrackNumber - 1;
        const OM::GP::WString sVolume = file.getVolume();

        const int nCount = CDDAAudioStream::getTrackCount(sVolume.c_str());
        const OM::GP::WString sDiscTitle = CDDAAudioStream::getDiskCDTextInfo(sVolume, CDDAAudioStream::eCDTextTitle);
        const OM::GP::WString sDiscArtist =
            CDDAAudioStream::getDiskCDTextInfo(sVolume, CDDAAudioStream::eCDTextPerformer);
        int nSeconds = 0;
        CDDAAudioStream::getTrackInfo(OM::GP::wstrToUTF8(sVolume).c_str(), nIndex, &nSeconds);

        setInt(eTrackNum, nTrackNumber);
        setInt(eOfTracks, nCount);
        setInt(ePlayTime, nSeconds);
        setText(eAlbum, sDiscTitle);
        const OM::GP::WString sTitle =
            CDDAAudioStream::getTrackCDTextInfo(sVolume, nIndex, CDDAAudioStream::eCDTextTitle);
        if (!sTitle.empty())
            setText(eTitle, sTitle);
        const OM::GP::WString sArtist =
            CDDAAudioStream::getTrackCDTextInfo(sVolume, nIndex, CDDAAudioStream::eCDTextPerformer);
        setText(eArtist, sArtist.empty() ? sDiscArtist : sArtist);
        const OM::GP::WString sRemixer =
            CDDAAudioStream::getTrackCDTextInfo(sVolume, nIndex, CDDAAudioStream::eCDTextArranger);
        if (!sRemixer.empty())
            setText(eRemixer, sRemixer);
    }

    clearPersistentBit(*this, ePersistentTagReadPending);
    updateModifiedDateFromFile();
    setTagsInSync(true);
    logForFile(eVerbosityDebug, u"ID3-Tags successfully read for %1%.", *this);
    return eTagDone;
}

std::int32_t ContentEntryTrack::writeFileTag(bool bPrivateTagOnly)
{
    if (isAudioCDTrack())
        return eTagAudioCD;

    TagLock lock;
    if (!checkTagsUpToDate())
        return failChangedSinceRead(*this);

    const std::int32_t nMode = s_nID3Mode;
    std::int32_t nResult = eTagDone;
    const ReplaceBatch* pBatch = ReplaceBatch::active();
    const std::uint64_t uIssuedBefore = pBatch ? pBatch->issued() : 0;
    if (nMode != 0 || !bPrivateTagOnly)
        nResult = AudioFileTag::writeTag(holdForCall<const ContentEntryTrack>(this), nMode > 0, nMode == 2,
                                         bPrivateTagOnly);
    if (nResult == eTagDone) {
        clearPersistentBit(*this, ePersistentTagWritePending);
        takeWrittenFileState(*this, pBatch, uIssuedBefore);
        setTagsInSync(true);
    }
    logWriteResult(nResult, *this);
    return nResult;
}

std::int32_t ContentEntryTrack::removeZendrixFileTag()
{
    if (isAudioCDTrack())
        return eTagAudioCD;

    TagLock lock;
    if (!checkTagsUpToDate())
        return failChangedSinceRead(*this);
    const std::int32_t nResult = AudioFileTag::removeBinaryZendrixTag(holdForCall<const ContentEntryTrack>(this));
    logWriteResult(nResult, *this);
    return nResult;
}

bool ContentEntryTrack::checkTagsUpToDate() const
{
    TrackFileStamp stamp;
    if (!readTrackFileStamp(fileOf(*this), stamp))
        return false;
    const std::int32_t nRecordDate = getInt(eModifiedDate);
    const std::int32_t nRecordTime = getInt(eModifiedTime);
    const std::int32_t nRecordNanoseconds = getModifiedNanoseconds();

    // A cover-art id the cache does not know must be read again from the
    // file: only a file of the very day of the record counts as up to date.
    const OM::GP::WString& sCoverArtId = getText(eCoverArtId);
    if (!sCoverArtId.empty()) {
        CoverArtManager* pCoverArt = CoverArtManager::m_pIAmTheOnlyOne;
        if (!pCoverArt || !pCoverArt->exists(sCoverArtId))
            return stamp.nDate == nRecordDate && isNotNewer(stamp, nRecordTime, nRecordNanoseconds);
    }
    if (stamp.nDate < nRecordDate)
        return true;
    if (stamp.nDate != nRecordDate)
        return false;
    return isNotNewer(stamp, nRecordTime, nRecordNanoseconds);
}

bool ContentEntryTrack::bringUpToDate(bool bSchedule, bool bAnalyze, int nPriority)
{
    if (bSchedule) {
        // Update and analysis jobs run on the application's job queue; a
        // track without an application has none to queue on.
        if (Scheduler* pScheduler = schedulerOf(*this))
            pScheduler->addJob(SmartPtr<const ContentEntry>(this), bAnalyze ? eJobUpdateAndAnalyze : eJobUpdate,
                               nPriority, true);
        return true;
    }
    if (!isVerified())
        checkReadability(false);
    if (checkTagsUpToDate()) {
        setTagsInSync(true);
        return true;
    }
    // No queue can hold a tag-read job of a track without an application, so
    // there is none to take off before reading now.
    if (Scheduler* pScheduler = schedulerOf(*this))
        pScheduler->removeJob(SmartPtr<const ContentEntry>(this), eJobReadTag, false);
    clearPersistentBit(*this, ePersistentTagReadPending);
    readFileTag(false);
    return true;
}

void ContentEntryTrack::scheduleReadTags()
{
    setFlags(ePersistentFlags, getFlags(ePersistentFlags) | ePersistentTagReadPending);
    if (Scheduler* pScheduler = schedulerOf(*this))
        pScheduler->addJob(SmartPtr<const ContentEntry>(this), eJobReadTag, -1, true);
}

void ContentEntryTrack::scheduleWriteTags()
{
    setFlags(ePersistentFlags, getFlags(ePersistentFlags) | ePersistentTagWritePending);
    if (Scheduler* pScheduler = schedulerOf(*this))
        pScheduler->addJob(SmartPtr<const ContentEntry>(this), eJobWriteTag, 255, false);
}

void ContentEntryTrack::processPersistentFlags()
{
    if (getFlags(ePersistentFlags) & ePersistentTagReadPending)
        scheduleReadTags();
}
