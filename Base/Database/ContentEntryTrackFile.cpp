#include "Base/Database/ContentEntryTrack.h"
#include "Base/Utils/IAppBase.h"
#include "Base/Utils/Scheduler.h"

#include "Base/Database/ContentEntryTrackFileStamp.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Media/CDDAAudioStream.h"
#include "Base/Media/ZendrixPaths.h"

#include "OM/GP/FileManager.h"
#include "OM/GP/String.h"
#include "OM/GP/VolumeManager.h"

#include <cstdint>
#include <limits>

namespace {

// The moved-file search never walks a folder: it tries a fixed list of
// candidate names, one existence check each, so a symbolic-link loop on the
// way only makes that one check fail. These caps bound the list whatever the
// collection file or the mount table holds, so that a library with thousands
// of missing files costs each of them at most this many checks (plus one per
// music folder and the last fallback).
//
// Suffixes of the relative directory tried below the hint's folder: a
// relative directory is a path below a music folder, never this deep.
constexpr int kMaxHintedTries = 64;
// Mounted volumes tried; a machine with more has no sensible way to search
// them all for each missing file.
constexpr unsigned kMaxVolumesSearched = 64;

// The volume kinds a moved file is looked for on: everything but the home
// folder entry, whose name is a folder path rather than a volume.
bool isSearchedVolumeKind(std::uint32_t uKind)
{
    switch (uKind) {
    case OM::GP::eVolumeLocalDisk:
    case OM::GP::eVolumeOpticalDisc:
    case 8:
    case OM::GP::eVolumeNetwork:
    case OM::GP::eVolumeAudioCD:
        return true;
    default:
        return false;
    }
}

void setStateBit(ContentEntryTrack& track, std::uint32_t uBit, bool bSet)
{
    const std::uint32_t uFlags = track.getFlags(eStateFlags);
    track.setFlags(eStateFlags, bSet ? (uFlags | uBit) : (uFlags & ~uBit));
}

const OM::GP::FileName& fileOf(const ContentEntryTrack& track)
{
    return PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey());
}

std::int32_t clampToInt32(std::uint64_t uValue)
{
    const auto nMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(uValue < nMax ? uValue : nMax);
}

void setStamp(ContentEntryTrack& track, const TrackFileStamp& stamp)
{
    track.setInt(eModifiedDate, stamp.nDate);
    track.setInt(eModifiedTime, stamp.nTime);
    track.setModifiedNanoseconds(stamp.nNanoseconds);
}

} // namespace

bool ContentEntryTrack::checkReadability(bool bSchedule)
{
    if (getPrimaryKey().isNull())
        return false;
    if (bSchedule) {
        // Verification jobs run on the application's job queue; a track
        // without an application has none to queue on.
        Scheduler* pScheduler = schedulerOf(*this);
        if (!pScheduler)
            return false;
        pScheduler->addJob(SmartPtr<const ContentEntry>(this), eJobVerify, -1, true);
        return true;
    }
    if (isAudioCDTrack()) {
        const bool bReadable = checkAudioTrack(nullptr);
        setStateBit(*this, eStateVerified, true);
        return bReadable;
    }

    const bool bExists = OM::GP::FileManager::existsFile(fileOf(*this));
    bool bFound = false;
    if (bExists) {
        setStateBit(*this, eStateReadable, true);
    } else {
        const OM::GP::FileName& location = getLocationFileName();
        bFound = checkFile(location.empty() ? nullptr : &location);
        setStateBit(*this, eStateReadable, bFound);
    }
    setStateBit(*this, eStateVerified, true);
    return bExists || bFound;
}

bool ContentEntryTrack::checkFile(const OM::GP::FileName* pHint)
{
    if (isAudioCDTrack())
        return checkAudioTrack(pHint);

    // Copies: setFileName below registers a new name while these are used.
    const OM::GP::FileName keyFile = fileOf(*this);
    const OM::GP::WString sLeaf = keyFile.getNameBody() + keyFile.getExtension();
    OM::GP::FileName candidate = keyFile;
    const bool bExisted = OM::GP::FileManager::existsFile(candidate);
    bool bFound = bExisted;

    // Below the hinted folder, with the relative directory and then each of
    // its shorter tails: a collection moved as a whole keeps its inner
    // folders.
    if (!bFound && pHint && !(pHint->getVolume().empty() && pHint->getDir().empty())) {
        OM::GP::WString sRelative = getRelativeDirectory();
        if (sRelative.empty() || sRelative == u":")
            sRelative = candidate.getDir();
        OM::GP::WString sBase = pHint->getVolume() + pHint->getDir();
        if (!sBase.empty() && sBase.back() == OM::GP::FileName::DIR_SEPARATOR)
            sBase.pop_back();
        for (int nTry = 0; nTry < kMaxHintedTries; ++nTry) {
            const OM::GP::FileName probe(sBase + sRelative + sLeaf);
            if (OM::GP::FileManager::existsFile(probe)) {
                candidate = probe;
                bFound = true;
                break;
            }
            const std::size_t uNext =
                sRelative.size() > 1 ? sRelative.find(OM::GP::FileName::DIR_SEPARATOR, 1) : OM::GP::WString::npos;
            if (uNext == OM::GP::WString::npos)
                break;
            sRelative.erase(0, uNext);
        }
    }

    // The same path on another volume: a drive mounted under a new name.
    if (!bFound) {
        const unsigned uVolumes = OM::GP::VolumeManager::getNumVolumes();
        for (unsigned i = 0; i < uVolumes && i < kMaxVolumesSearched; ++i) {
            OM::GP::VolumeInfo volume;
            if (!OM::GP::VolumeManager::getVolumeInfo(i, volume) || !isSearchedVolumeKind(volume.uKind))
                continue;
            OM::GP::FileName probe = keyFile;
            probe.setVolume(volume.sName);
            if (OM::GP::FileManager::existsFile(probe)) {
                candidate = probe;
                bFound = true;
                setVolumeId(OM::GP::WString());
                break;
            }
        }
    }

    const OM::GP::WString& sRelativeDir = getRelativeDirectory();
    if (!bFound && !sRelativeDir.empty()) {
        for (const OM::GP::WString& sMusicDir : s_vecMusicDirs) {
            OM::GP::WString sPath = OM::GP::FileName(sMusicDir).getFull();
            if (!sPath.empty() && sPath.back() == OM::GP::FileName::DIR_SEPARATOR)
                sPath.pop_back();
            const OM::GP::FileName probe(sPath + sRelativeDir + sLeaf);
            if (OM::GP::FileManager::existsFile(probe)) {
                candidate = probe;
                bFound = true;
                break;
            }
        }
    }

    if (!bFound) {
        candidate = ZendrixPaths::getPath(ZendrixPaths::ePathMovedTracks);
        candidate.setName(sLeaf, OM::GP::FileName::eExtensionGiven);
        bFound = OM::GP::FileManager::existsFile(candidate);
    }

    if (bFound)
        recheckAnalysisFiles();
    setStateBit(*this, eStateVerified, true);
    if (!bFound) {
        setStateBit(*this, eStateReadable, false);
        return false;
    }
    setStateBit(*this, eStateReadable, true);
    if (!bExisted) {
        setFileName(candidate, OM::GP::WString());
        setInt(eFileSizeKB, -1);
        determineSizeInKB();
        bringUpToDate(false, false, -1);
    }
    return true;
}

bool ContentEntryTrack::checkAudioTrack(const OM::GP::FileName* pHint)
{
    const OM::GP::FileName name = fileOf(*this);
    const OM::GP::WString sText = name.getNameBody() + name.getExtension();
    // "Track07.cda": the two digits after "Track" number the track from 1.
    if (sText.size() != 11) {
        setStateBit(*this, eStateReadable, false);
        return false;
    }
    const int nIndex = 10 * (sText[5] - u'0') + (sText[6] - u'0') - 1;

    int nSeconds = 0;
    bool bOk;
    if (!pHint || pHint->empty()) {
        bOk = CDDAAudioStream::getTrackInfo(OM::GP::wstrToUTF8(name.getVolume()).c_str(), nIndex, &nSeconds);
    } else {
        bOk = CDDAAudioStream::getTrackInfo(OM::GP::wstrToUTF8(pHint->getVolume()).c_str(), nIndex, &nSeconds);
        if (bOk) {
            OM::GP::FileName moved = name;
            moved.setVolume(pHint->getVolume());
            setFileName(moved, OM::GP::WString());
        }
    }
    if (!bOk) {
        setStateBit(*this, eStateReadable, false);
        return false;
    }
    setInt(ePlayTime, nSeconds);
    setStateBit(*this, eStateReadable, true);
    return true;
}

void ContentEntryTrack::determineSizeInKB()
{
    if (!isVerified())
        checkReadability(false);
    if (!isReadable())
        return;
    // The size alone: the status the track's lookups saw when they found
    // the file will do, without asking the disk again.
    OM::GP::FileStatus status;
    if (OM::GP::FileManager::getFileStatus(fileOf(*this), status, true))
        setInt(eFileSizeKB, clampToInt32(status.uSizeKB));
}

void ContentEntryTrack::updateModifiedDateFromFile()
{
    // Taken as the track's lookups found the file, when they did since the
    // last refresh: a tag read does not touch the file, and a change after
    // that point makes the stamp check before a write see a newer file. The
    // stamp check asks the disk and drops what was kept, so the stamp after
    // a write is the disk's.
    TrackFileStamp stamp;
    if (!readTrackFileStamp(fileOf(*this), stamp, true))
        return;
    setStamp(*this, stamp);
}

void ContentEntryTrack::takeFileStatus(const OM::GP::FileStatus& status)
{
    setInt(eFileSizeKB, clampToInt32(status.uSizeKB));
    setStamp(*this, trackFileStampOf(status));
}
