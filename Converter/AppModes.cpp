#include "Converter/App.h"
#include "Converter/ConsoleText.h"
#include "Converter/CrateEntries.h"
#include "Converter/TrackWriteBatch.h"

#include "Converter/SeratoDecoder.h"

#include "Base/Database/AudioFileTags/AudioFileInput.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "OM/GP/DiskLookupScope.h"
#include "OM/GP/FileManager.h"
#include "OM/GP/FileSearch.h"
#include "OM/GP/FileTypeManager.h"
#include "OM/GP/String.h"
#include "OM/UIA/Picture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using OM::GP::FileManager;
using OM::GP::FileName;
using OM::GP::FileSearch;
using OM::GP::FileTypeManager;
using OM::GP::WString;

namespace {

std::string notProcessedLine(const FileName& file)
{
    return "error: could not process track: [" + consolePath(file) +
           "] make sure this track is not opened in another application\n";
}

// The line of a track whose file is not found; nError is the errno of the
// look for it: one that may not be looked at (in a folder the user may not
// enter) is told with the cause.
std::string missingLine(const FileName& file, int nError)
{
    const std::string sWhy = SeratoPlaylistConverter::causeOf(nError);
    if (sWhy.empty())
        return "error: could not process track: [" + consolePath(file) + "] file does not exist !!!\n";
    return "error: could not process track: [" + consolePath(file) + "] file can not be looked at: " + sWhy + "\n";
}

// Valid until the next call on the thread: the line is built in a buffer
// kept from track to track, which a file name's UTF-8 never makes large.
const std::string& processingLine(const FileName& file)
{
    static const char kBefore[] = "processing track [";
    static const char kAfter[] = "] ... ";
    thread_local std::string sLine;
    sLine.assign(kBefore, sizeof kBefore - 1);
    appendConsoleName(file, sLine);
    sLine.append(kAfter, sizeof kAfter - 1);
    return sLine;
}

// A track the library names in a file the converter does not convert (FLAC,
// AAC, WMA, ...): it stays in the collection as it is, without cues.
std::string notConvertedLine(const FileName& file)
{
    std::string sLine = "skipping track [";
    appendConsoleName(file, sLine);
    return sLine + "] ... its file type is not converted\n";
}

// The line of a folder that cannot be listed: the folder as the system
// writes it, with a '/' at its end as every folder in the console's lines,
// and the cause.
std::string unlistedLine(const std::string& sFolder, int nError)
{
    const char* pszEnd = !sFolder.empty() && sFolder.back() == '/' ? "" : "/";
    return "error: can not list folder [" + sFolder + pszEnd + "]: " + std::strerror(nError) + "\n";
}

// 1 plus the number of "%%" in the name, counted from the left without
// overlap, as getCurCrate splits.
int crateLevel(const WString& sName)
{
    int nLevel = 1;
    for (WString::size_type pos = sName.find(u"%%"); pos != WString::npos; pos = sName.find(u"%%", pos + 2))
        ++nLevel;
    return nLevel;
}

// The type FileTypeManager::determineType would give the file, read off
// without changing the name.
OM::GP::FileTypeHandle typeOf(const FileName& file)
{
    const OM::GP::FileTypeHandle hType = FileTypeManager::typeFor(file);
    return hType != 0 ? hType : file.getType();
}

const char16_t kDatabaseExportName[] = u"Serato Database Import.qdx";

FileName exportFile(const FileName& folder, const WString& sName)
{
    FileName file;
    file.setFull(folder.getVolume() + folder.getDir() + sName);
    if (const ZendrixFileTypes* pTypes = ZendrixFileTypes::getInstance())
        file.setType(pTypes->m_hTypeQDX);
    return file;
}

// A run that could not read the library (or the crate) whole leaves an
// export written before in place: it may hold what this run missed. True,
// and a line saying so (pszWhy: why the run exports nothing; pszWhat: what
// the export is to the user), when one stands there. A folder in its place
// is no export: the write fails on it as it would.
bool keepsEarlierExport(const FileName& exported, const char* pszWhy, const char* pszWhat)
{
    struct stat st {};
    if (::lstat(exported.getSystemPath(true).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    std::cerr << "error: " << pszWhy << ": the earlier " << pszWhat << " is kept [" << consolePath(exported) << "]"
              << std::endl;
    return true;
}

const char kLibraryNotWhole[] = "the serato library could not be read whole";
const char kCrateNotWhole[] = "the crate could not be read whole";
const char kLibraryExport[] = "export";
const char kCrateExport[] = "playlist file";

} // namespace

int App::exportCollection(const FileName& place, const WString& sName, const char* pszProgress,
                          const char* pszError)
{
    const FileName exported = exportFile(place, sName);
    // Shown by the name asked for: a folder in the export's place makes the
    // file name name that folder, with no name of a file left in it.
    std::cout << pszProgress << consoleName(sName) << "] ... " << std::flush;
    std::string sWhy;
    if (m_spCollectionMgr->serialize(exported, true, true, true, false, nullptr, &sWhy) == 0) {
        std::cout << "done" << std::endl;
        return 0;
    }
    const std::string sPath = consolePath(exported);
    std::cerr << std::endl << pszError << sPath << "]" << std::endl;
    // Why, in the form of a track's cause line; also for a file written
    // whose folder could not be flushed.
    std::cerr << "error: can not write [" << sPath << "]: " << sWhy << std::endl;
    return 4;
}

void App::keepFolder(const FileName& folder)
{
    if (m_setFolders.insert(folder.getFull()).second)
        m_folders.push_back(folder);
}

SeratoPlaylistConverter App::makeConverter()
{
    SeratoPlaylistConverter converter;
    converter.m_onFolder = [this](const FileName& folder) { keepFolder(folder); };
    return converter;
}

void App::reportFolders()
{
    for (const FileName& folder : m_folders)
        std::cerr << "error: could not process track: [" << consolePath(folder) << "] is a folder, not a file"
                  << std::endl;
    m_folders.clear();
    m_setFolders.clear();
}

void App::announceMergeMode() const
{
    if (m_bOverwrite) {
        std::cout << "all existing zendrix cues/loops will be overwritten" << std::endl;
        SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsOverwrite;
    } else {
        std::cout << "existing zendrix cues/loops will be merged" << std::endl;
        SeratoDecoder::s_eMergeOptions = SeratoDecoder::eMergeOptionsMerge;
    }
}

TrackWriteBatch::Entries App::batchEntries()
{
    TrackWriteBatch::Entries entries;
    entries.lastCommitted = [this] {
        return m_spWorkTrack ? m_spWorkTrack->getPrimaryKey() : ContentEntryPrimaryKey();
    };
    entries.writeFailed = [this](ContentEntryPrimaryKey key, const ReplaceBatch::Outcome& outcome) {
        describeFileAfterFailedWrite(key, outcome);
    };
    return entries;
}

void App::describeFileAfterFailedWrite(ContentEntryPrimaryKey key, const ReplaceBatch::Outcome& outcome)
{
    const SmartPtr<ContentEntry> stored = m_spCollectionMgr->getEntryNonConst(key);
    if (!stored || stored->getEntryType() != eContentEntryTypeTrack)
        return;
    ContentEntryTrack& track = static_cast<ContentEntryTrack&>(*stored);
    // A file another program changed keeps the state the track was read
    // from: the file is newer than that, and is read again next time.
    if (outcome.bGone)
        track.forgetFileStatus();
    else
        track.takeFileStatus(FileManager::statusOf(outcome.original));
    track.setTagsInSync(false);
    m_spCollectionMgr->commitEntry(SmartPtr<const ContentEntry>(stored), ContentCollectionMgr::eCommitNoTagWrite);
}

bool App::convertSeratoFileToZendrix(const FileName& file)
{
    // One track carries every file of the run: the commit copies it into
    // the collection, and it goes back to a new track's state for the next.
    if (m_spWorkTrack) {
        m_spWorkTrack->resetToNew();
    } else {
        SmartPtr<ContentEntry> entry(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, FileName()));
        if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
            return false;
        m_spWorkTrack = SmartPtr<ContentEntryTrack>(static_cast<ContentEntryTrack*>(entry.get()));
    }
    const SmartPtr<ContentEntryTrack>& track = m_spWorkTrack;
    if (!track->setFileName(file, WString()))
        return false;
    // The tag read moves the file's Serato markers into the track's cues,
    // and decodes the file's picture for the cover-art cache.
    (void)OM::UIA::Picture::takeDecodeError();
    const bool bRead = track->readFileTag(false) == 0;
    // A picture that does not decode leaves the track without cover art; it
    // is no failure of the conversion, but the user learns which file holds
    // it, beside the track's line.
    const std::string sPictureWhy = OM::UIA::Picture::takeDecodeError();
    if (!sPictureWhy.empty())
        reportTagFileError("read the picture in the", consolePath(file), sPictureWhy);
    if (!bRead)
        return false;
    ContentEntryTrack::s_nID3Mode = 1;
    const bool bWritten = track->writeFileTag(false) == 0;
    // Committed after the write, which leaves the track with the file's new
    // size and stamp: the collection describes the file as the conversion
    // left it (a write that fails when its batch completes puts the state
    // back: describeFileAfterFailedWrite). A track whose write failed is
    // committed all the same.
    m_spCollectionMgr->commitEntry(SmartPtr<const ContentEntry>(track), 0);
    return bWritten;
}

int App::processFolder()
{
    FileName folder;
    folder.setPath(m_path.getFull(), FileName::eVolumeGiven);
    std::cout << "start processing folder [" << consolePath(m_path) << "]" << std::endl;
    std::cout << (m_bIterative ? "iterativ search (no subfolders)" : "recursive search (include subfolders)")
              << std::endl;
    announceMergeMode();
    FileSearch search(FileTypeManager::getStdType(FileTypeManager::eUnknown), folder,
                      m_bIterative ? 0u : static_cast<unsigned>(FileSearch::eDescend));
    std::cout << std::endl;

    TrackWriteBatch batch(batchEntries());
    // A folder that cannot be listed (another user's) is passed over, but
    // not without a word: its tracks are not converted. The folder named
    // itself, unlisted, leaves nothing to convert: the run fails as for a
    // folder that does not exist.
    const std::string sNamed = folder.getSystemPath(false);
    bool bNamedUnlisted = false;
    search.onUnlisted([&](const std::string& sPath, int nError) {
        bNamedUnlisted = bNamedUnlisted || sPath == sNamed;
        batch.err(unlistedLine(sPath, nError));
    });
    FileName entry;
    while (search.findNext(entry, nullptr)) {
        if (entry.getKind() != FileName::eKindFile)
            continue;
        OM::GP::DiskLookupScope::refresh();
        FileTypeManager::determineType(entry);
        if (entry.getType() == 0 || !FileTypeManager::isTypeInGroup(entry.getType(), m_hTrackGroup))
            continue;
        batch.out(processingLine(entry));
        if (checkIfUserInterrupted())
            return 3;
        batch.convert(
            entry, [&] { return convertSeratoFileToZendrix(entry); }, "done\n",
            [&] { return "\n" + notProcessedLine(entry); });
        if (checkIfUserInterrupted())
            return 3;
    }
    return bNamedUnlisted ? 1 : 0;
}

int App::processPlaylist(FileName& crate)
{
    const std::string sCrateShown = consoleName(crate);
    const WString sListName = SeratoPlaylistConverter::treePathOf(crate.getNameBody());
    std::cout << "start processing crate [" << sCrateShown << "]" << std::endl;
    announceMergeMode();

    // Every failure that reaches the clean-up is reported with 4: the crate
    // was not converted.
    int result = 0;
    SmartPtr<ContentList> playlist = m_spCollectionMgr->createList(eContentListTypeList, sListName, false);
    if (!playlist) {
        result = 4;
    } else {
        std::cout << "reading crate [" << sCrateShown << "] ... " << std::flush;
        SeratoPlaylistConverter converter = makeConverter();
        const SeratoPlaylistConverter::eErrors eRead = converter.parseCrate(crate, playlist, false);
        const bool bRead = eRead == SeratoPlaylistConverter::eSuccess;
        // A crate whose bytes fail after some of its tracks is read as a
        // damaged database is: the tracks before the damage are converted,
        // and exported unless an export written before stands in the
        // playlist file's place; the run fails all the same.
        const bool bPartial = converter.readBeforeDamage(eRead) && playlist->getNumEntries() > 0;
        const FileName exported = exportFile(crate, crate.getNameBody() + u".qdx");
        if (bRead)
            std::cout << "done" << std::endl;
        else
            printConverterErrors(eRead, crate, converter.m_sReadError, converter.m_sDamage);
        if (!converter.m_sPassedOver.empty())
            std::cerr << passedOverLine(crate, converter.m_sPassedOver) << std::endl;
        reportFolders();
        if (!bRead && !bPartial) {
            // Nothing to export; one written before stays, and is told.
            const bool bNoTracks = eRead == SeratoPlaylistConverter::eNoTracks;
            keepsEarlierExport(exported, bNoTracks ? "the crate holds no track" : kCrateNotWhole, kCrateExport);
            result = 4;
        } else {
            m_spCollectionMgr->commitList(SmartPtr<const ContentList>(playlist));
            PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
            TrackWriteBatch batch(batchEntries());
            for (int i = 0; i < playlist->getNumEntries(); ++i) {
                OM::GP::DiskLookupScope::refresh();
                SmartPtr<const ContentEntry> entry = playlist->getEntry(i);
                if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
                    return 4;
                // The registry's own name, not a copy: stored names never move.
                const FileName& file = pKeys->getFileNameFromPrimaryKey(entry->getPrimaryKey());
                const bool bNoFile = namesNoFile(file);
                if (!bNoFile && file.getKind() != FileName::eKindFile)
                    continue;
                int nError = 0;
                if (bNoFile || !FileManager::existsFile(file, nError)) {
                    batch.err(missingLine(file, nError));
                    continue;
                }
                const OM::GP::FileTypeHandle hType = typeOf(file);
                if (hType == 0 || !FileTypeManager::isTypeInGroup(hType, m_hTrackGroup)) {
                    batch.out(notConvertedLine(file));
                    continue;
                }
                batch.out(processingLine(file));
                if (checkIfUserInterrupted())
                    return 3;
                batch.convert(
                    file, [&] { return convertSeratoFileToZendrix(file); }, "done\n",
                [&] { return notProcessedLine(file); });
                if (checkIfUserInterrupted())
                    return 3;
            }
            batch.complete();

            if (!bPartial || !keepsEarlierExport(exported, kCrateNotWhole, kCrateExport))
                result = exportCollection(crate, crate.getNameBody() + u".qdx", "exporting crate to [",
                                          "error: error at export of zendrix playlist [");
            if (bPartial)
                result = 4;
        }
    }
    m_spCollectionMgr->deleteList(sListName);
    m_spCollectionMgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
    return result;
}

int App::processDatabase()
{
    SeratoPlaylistConverter converter = makeConverter();
    if (m_path.empty() && !converter.getDefaultSeratoDatabaseDir(m_path)) {
        std::cerr << "error: can not find serato database directory: [" << consolePath(m_path) << "]"
                  << std::endl;
        return 2;
    }
    std::cout << "start processing database [" << consolePath(m_path) << "]" << std::endl;
    announceMergeMode();
    m_spCollectionMgr->enableCollectionList(true);

    std::cout << "reading dabase file [" << consolePath(m_path) << "] ... " << std::flush;
    const SeratoPlaylistConverter::eErrors eRead = converter.parseDatabaseFile(m_path, m_spCollectionMgr);
    if (eRead != SeratoPlaylistConverter::eSuccess) {
        // A file whose cause is known (the system's, or where its bytes
        // fail) is named, with the cause; any other failure names the
        // folder.
        const std::string& sWhy = converter.m_sReadError;
        const std::string& sDamage = converter.m_sDamage;
        printConverterErrors(eRead,
                             sWhy.empty() && sDamage.empty() ? m_path : SeratoPlaylistConverter::databaseFileOf(m_path),
                             sWhy, sDamage);
    }
    std::cout << "done" << std::endl;
    // A "database V2" that could not be read whole (missing, refused, cut
    // short, of another version): the tracks no crate names, or those after
    // the damage, are missing from the export, and the run fails as when
    // "Subcrates" cannot be listed. One that holds no track is a library
    // without tracks.
    const bool bDatabaseUnread =
        eRead != SeratoPlaylistConverter::eSuccess && eRead != SeratoPlaylistConverter::eNoTracks;

    const int nSubCrates = processSubCratesFolder();
    reportFolders();
    int result = 0;
    const SmartPtr<ContentList> all = m_spCollectionMgr->getCollectionList();
    if (eRead != SeratoPlaylistConverter::eSuccess && nSubCrates != 0) {
        keepsEarlierExport(exportFile(m_path, kDatabaseExportName), kLibraryNotWhole, kLibraryExport);
        result = nSubCrates;
    } else if (!all) {
        return 4;
    } else if (bDatabaseUnread && m_nSubCratesRead == 0 && all->getNumEntries() == 0) {
        // Nothing of the library could be read: an export would put an
        // empty collection in the place of the last one written.
        std::cerr << "error: nothing of the serato library could be read: no export is written to ["
                  << consolePath(exportFile(m_path, kDatabaseExportName)) << "]" << std::endl;
        result = 2;
    } else {
        PrimaryKeyManager* pKeys = PrimaryKeyManager::getInstance();
        TrackWriteBatch batch(batchEntries());
        for (int i = 0; i < all->getNumEntries(); ++i) {
            OM::GP::DiskLookupScope::refresh();
            SmartPtr<const ContentEntry> entry = all->getEntry(i);
            if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
                return 4;
            // The registry's own name, not a copy: stored names never move.
            const FileName& file = pKeys->getFileNameFromPrimaryKey(entry->getPrimaryKey());
            const bool bNoFile = namesNoFile(file);
            if (!bNoFile && file.getKind() != FileName::eKindFile) {
                if (checkIfUserInterrupted())
                    return 3;
                continue;
            }
            if (checkIfUserInterrupted())
                return 3;
            int nError = 0;
            if (bNoFile || !FileManager::existsFile(file, nError)) {
                batch.err(missingLine(file, nError));
                continue;
            }
            const OM::GP::FileTypeHandle hType = typeOf(file);
            if (hType == 0 || !FileTypeManager::isTypeInGroup(hType, m_hTrackGroup)) {
                batch.out(notConvertedLine(file));
                if (checkIfUserInterrupted())
                    return 3;
                continue;
            }
            batch.out(processingLine(file));
            if (checkIfUserInterrupted())
                return 3;
            batch.convert(
                file, [&] { return convertSeratoFileToZendrix(file); }, "done\n",
                [&] { return notProcessedLine(file); });
            if (checkIfUserInterrupted())
                return 3;
        }
        batch.complete();

        // The crates of a sub-crates folder that could not be listed or
        // entered, the tracks of a damaged crate, or those of a database
        // that could not be read, are missing from the export: the run did
        // not succeed, and an export written before stays.
        const bool bPartial = m_bSubCratesOutOfReach || m_bSubCrateUnread || bDatabaseUnread;
        if (bPartial && keepsEarlierExport(exportFile(m_path, kDatabaseExportName), kLibraryNotWhole, kLibraryExport))
            result = 2;
        else
            result = exportCollection(m_path, kDatabaseExportName, "exporting database file to [",
                                      "error: error at writing serato/zendrix collection [");
        if (result == 0 && bPartial)
            result = 2;
    }
    m_spCollectionMgr->deleteAllEntries(ContentCollectionMgr::eTrackDeleteNone);
    m_spCollectionMgr->enableCollectionList(false);
    return result;
}

int App::processSubCratesFolder()
{
    SeratoPlaylistConverter converter = makeConverter();
    FileName subCrates;
    m_bSubCratesOutOfReach = false;
    m_nSubCratesRead = 0;
    m_bSubCrateUnread = false;
    // A folder the system would not look at (one on the way may not be
    // entered) is there, and cannot be listed: it is told with the cause.
    if (!converter.getSubCratesFolder(m_path, subCrates) && converter.m_sReadError.empty()) {
        std::cerr << "error: can not find serato sub-crates directory: [" << consolePath(subCrates) << "]"
                  << std::endl;
        return 2;
    }
    std::cout << "start processing sub-crates folder [" << consolePath(subCrates) << "]" << std::endl;
    // The folder is listed once; its crates are then taken level by level,
    // each level in the order of the listing, so that the folders of one
    // level are made before the crates below them are read. This is the
    // order of one pass over the folder per level, and the stop request is
    // seen where those passes, polling at every entry, would see it.
    struct Crate {
        CrateEntry entry;
        int nLevel;
        // Whether its name holds a backslash, which makes folders on the way
        // to its playlist.
        bool bFolders;
        std::size_t uEntry; // its place in the listing
    };
    std::vector<Crate> crates;
    const std::string sFolder = subCrates.getSystemPath(false);
    std::vector<std::string> names;
    std::string sWhy = converter.m_sReadError;
    if (!sWhy.empty() || !listFolderNames(sFolder, names, sWhy)) {
        std::cerr << "error: can not list serato sub-crates directory: [" << consolePath(subCrates) << "]: " << sWhy
                  << std::endl;
        m_bSubCratesOutOfReach = true;
        return 2;
    }
    // A folder listed that may not be entered (another user's, of mode
    // 0744) holds crates none of which can be read: as one not listed.
    // Removed or closed after the listing, the crates not read yet fail
    // each, and the folder is told once.
    const auto enterable = [&] {
        const std::string sWhyNot = whyNotEnterable(sFolder);
        if (!sWhyNot.empty() && !m_bSubCratesOutOfReach)
            std::cerr << "error: can not enter serato sub-crates directory: [" << consolePath(subCrates)
                      << "]: " << sWhyNot << std::endl;
        m_bSubCratesOutOfReach = m_bSubCratesOutOfReach || !sWhyNot.empty();
        return sWhyNot.empty();
    };
    if (!enterable())
        return 2;
    const std::size_t uEntries = names.size();
    for (std::size_t uEntry = 0; uEntry < uEntries; ++uEntry) {
        if (checkIfUserInterrupted())
            return 3;
        if (!isCrateName(names[uEntry], m_hCrateGroup))
            continue;
        CrateEntry entry = crateEntryOf(sFolder, names[uEntry]);
        const int nLevel = crateLevel(entry.sName);
        const bool bFolders = entry.sName.find(u'\\') != WString::npos;
        crates.push_back(Crate{std::move(entry), nLevel, bFolders, uEntry});
    }
    // Within a level, crates whose names make folders come after the others:
    // a crate "A" and a crate "A\B" then give the playlist "A" and the
    // folder "A%%" whatever the order of the listing.
    std::stable_sort(crates.begin(), crates.end(), [](const Crate& a, const Crate& b) {
        return a.nLevel != b.nLevel ? a.nLevel < b.nLevel : a.bFolders < b.bFolders;
    });
    const Crate* pLastRead = nullptr;
    for (const Crate& crate : crates) {
        const CrateEntry& entry = crate.entry;
        // A folder, a pipe, a device or a link that leads to none of the
        // files, or a crate nested deeper than the tree is built: named,
        // never read.
        if (!entry.sWhyNot.empty()) {
            std::cout << "processing crate [" << consoleName(entry.sName) << "] ...  failed" << std::endl;
            std::cerr << "error: crate [" << entry.sPath << "] " << entry.sWhyNot << std::endl;
            enterable();
            // A crate the system would not let be looked at (a link into a
            // folder the user may not enter) holds tracks no one knows.
            m_bSubCrateUnread = m_bSubCrateUnread || entry.bRefused;
            continue;
        }
        if (crate.nLevel > SeratoPlaylistConverter::kMaxCrateLevels) {
            std::cout << "processing crate [" << consoleName(entry.sName) << "] ...  failed" << std::endl;
            std::cerr << "error: crate [" << consolePath(entry.file) << "] is nested deeper than "
                      << SeratoPlaylistConverter::kMaxCrateLevels << " levels" << std::endl;
            continue;
        }
        if (checkIfUserInterrupted())
            return 3;
        pLastRead = &crate;
        std::cout << "processing crate [" << consoleName(entry.sName) << "] ... " << std::flush;
        const SeratoPlaylistConverter::eErrors eRead = converter.parseSubCrate(entry.file, m_spCollectionMgr);
        if (eRead == SeratoPlaylistConverter::eSuccess) {
            ++m_nSubCratesRead;
            std::cout << " done" << std::endl;
        } else {
            std::cout << " failed" << std::endl;
            std::cerr << converterErrorLine(eRead, entry.file, converter.m_sReadError, converter.m_sDamage)
                      << std::endl;
            if (!converter.m_sReadError.empty())
                enterable();
            // Bytes that fail the crate, a version that is not the crate's,
            // or the system's refusal to open or read it (another user's
            // file, a failing drive) leave tracks of it unread (those before
            // a damage are in its playlist). A crate removed or replaced
            // since the folder was listed is gone, as it would be from a
            // later listing.
            const bool bRefused = !converter.m_sReadError.empty() && !converter.m_bGone;
            const bool bDamaged = converter.m_sReadError.empty() && (eRead == SeratoPlaylistConverter::eFailure ||
                                                                     eRead == SeratoPlaylistConverter::eUnknownVersion);
            m_bSubCrateUnread = m_bSubCrateUnread || bRefused || bDamaged;
        }
        if (!converter.m_sPassedOver.empty())
            std::cerr << passedOverLine(entry.file, converter.m_sPassedOver) << std::endl;
    }
    // Those passes poll again after the last crate read, at the entries
    // after it, unless it is the last entry of the last pass.
    const bool bLastPoll = pLastRead && pLastRead->nLevel == SeratoPlaylistConverter::kMaxCrateLevels &&
                           pLastRead->uEntry + 1 == uEntries;
    if (pLastRead && !bLastPoll && checkIfUserInterrupted())
        return 3;
    return 0;
}
