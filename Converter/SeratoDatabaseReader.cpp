#include "Converter/SeratoPaths.h"
#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/SeratoRecords.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"

#include "OM/GP/FileManager.h"
#include "OM/GP/BoundedReader.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

using OM::GP::FileManager;
using OM::GP::FileName;
using OM::GP::WString;

namespace {

// A new track, or null when no track could be made.
SmartPtr<ContentEntryTrack> makeTrack()
{
    SmartPtr<ContentEntry> entry(ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, FileName()));
    if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
        return SmartPtr<ContentEntryTrack>();
    return SmartPtr<ContentEntryTrack>(static_cast<ContentEntryTrack*>(entry.get()));
}

} // namespace

bool SeratoPlaylistConverter::readUTF16String(OM::GP::Stream& stream, WString& sText, std::int32_t nLength) const
{
    sText.clear();
    if (nLength < 1 || (nLength & 1) != 0)
        return false;
    OM::GP::IStorage* pStorage = stream.getStorage();
    if (!pStorage || pStorage->getState() != OM::GP::IStorage::eOpen)
        return false;
    // Nothing is allocated for a length the storage cannot hold.
    const std::int64_t nPos = pStorage->getPos();
    const std::int64_t nSize = pStorage->getSize();
    if (nPos < 0 || nSize < 0 || nLength > nSize - nPos)
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(nLength));
    if (stream.readRaw(bytes.data(), bytes.size()) != bytes.size() ||
        pStorage->getState() == OM::GP::IStorage::eError)
        return false;
    OM::GP::BoundedReader text(bytes, OM::GP::Endian::eBigEndian);
    sText = text.utf16(bytes.size() / 2);
    return text.ok();
}

SeratoPlaylistConverter::eErrors SeratoPlaylistConverter::parseDatabaseFile(const FileName& databaseDir,
                                                                            SmartPtr<ContentCollectionMgr> manager)
{
    m_sReadError.clear();
    m_sDamage.clear();
    const FileName file = databaseFileOf(databaseDir);
    if (!manager)
        return eFailure;
    // No look before the open: a file that is not there fails with the
    // cause the open gives.
    SeratoTrackPaths paths(file.getVolume());
    // One track carries every record to the collection: the commit copies
    // it, and it is cleared for the next record. It is named with the
    // registry's own name, which gives its key without a second lookup.
    SmartPtr<ContentEntryTrack> track;
    return SeratoRecords::readDatabaseFile(file.getSystemPath(true), [&](const WString& sPath) {
        const FileName& name = paths.registeredName(sPath);
        if (namesFolder(name))
            return true;
        if (!track && !(track = makeTrack()))
            return false;
        track->setFileName(name, WString());
        manager->commitEntry(SmartPtr<const ContentEntry>(track), 0);
        track->clearLocation();
        return true;
    }, &m_sReadError, &m_sDamage);
}

std::string SeratoPlaylistConverter::causeOf(int nError)
{
    // Nothing there is no refusal: the caller says what is missing.
    if (nError == 0 || nError == ENOENT || nError == ENOTDIR)
        return std::string();
    return std::strerror(nError);
}

FileName SeratoPlaylistConverter::databaseFileOf(const FileName& databaseDir)
{
    FileName file = databaseDir;
    file.setName(u"database V2", FileName::eExtensionGiven);
    return file;
}

bool SeratoPlaylistConverter::getDefaultSeratoDatabaseDir(FileName& dir)
{
    FileName music;
    FileManager::getUserMusicDir(music);
    dir.reset();
    dir.setPath(music.getFull() + u"ScratchLIVE", FileName::eVolumeGiven);
    return FileManager::existsDir(dir);
}
