#include "Converter/SeratoPaths.h"
#include "Converter/SeratoPlaylistConverter.h"
#include "Converter/SeratoRecords.h"

#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"

#include "OM/GP/FileManager.h"

using OM::GP::FileManager;
using OM::GP::FileName;
using OM::GP::WString;

namespace {

// A system name: the tree name of no crate (treeNameOf), and never written
// to a collection file.
const WString kTempListPath = u"$TEMP_LIST";
const WString kLevelSeparator = u"%%";
const OM::GP::WChar kTreeSeparator = u'\\';

// Makes the folder at the path, or finds it made by an earlier crate; false
// when anything else (a playlist) stands there or it cannot be made.
bool haveFolder(const SmartPtr<ContentCollectionMgr>& manager, const WString& sPath)
{
    manager->createFolder(sPath);
    const ListStructure* pNode = manager->getListStructureFromPath(sPath);
    return pNode && pNode->m_eType == ListStructure::eFolder;
}

// Empties and removes the temporary list, so that it never stays in the tree.
void dropTempList(const SmartPtr<ContentCollectionMgr>& manager, const SmartPtr<ContentList>& list)
{
    list->clear();
    manager->deleteList(kTempListPath);
}

} // namespace

SeratoPlaylistConverter::eErrors SeratoPlaylistConverter::parseCrate(const FileName& crate, SmartPtr<ContentList> list,
                                                                     bool bAppend)
{
    m_sReadError.clear();
    m_sDamage.clear();
    m_sPassedOver.clear();
    m_bGone = false;
    if (!list)
        return eFailure;
    if (!bAppend)
        list->clear();
    // No look before the open: a crate gone or replaced since it was
    // listed fails with the cause the open or the read gives.
    SeratoTrackPaths paths(crate.getVolume());
    // A track the collection holds already (mostly every one, the database
    // having been read first) takes its row by key alone; only a track new
    // to the collection is made in full, for the commit the add makes of it.
    return SeratoRecords::readCrateFile(crate.getSystemPath(true), [&](const WString& sPath) {
        const ContentEntryPrimaryKey stored = paths.storedKey(sPath);
        if (!stored.isNull() && list->addStored(stored, eContentEntryTypeTrack, -1) >= 0)
            return true;
        // A path the drive spells otherwise may be known under that spelling.
        ContentEntryPrimaryKey key = stored;
        const FileName& name = paths.nameOfLast(key);
        if (namesFolder(name))
            return true;
        if (key != stored && list->addStored(key, eContentEntryTypeTrack, -1) >= 0)
            return true;
        SmartPtr<ContentEntry> entry(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, FileName()));
        if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
            return false;
        static_cast<ContentEntryTrack*>(entry.get())->setFileName(name, WString());
        list->add(SmartPtr<const ContentEntry>(entry), -1, false, false, false, nullptr, 0);
        return true;
    }, &m_sReadError, &m_sDamage, &m_sPassedOver, &m_bGone);
}

bool SeratoPlaylistConverter::namesFolder(const FileName& name) const
{
    // The parse of a path gives the kind of what stands there: a folder
    // named like a track ("Music/Live.mp3") is no track, and an entry of it
    // would be written as a track of no file.
    if (name.getKind() == FileName::eKindFile)
        return false;
    if (m_onFolder)
        m_onFolder(name);
    return true;
}

void SeratoPlaylistConverter::getCurCrate(WString& sCurrent, WString& sRest)
{
    sCurrent.clear();
    const WString::size_type pos = sRest.find(kLevelSeparator);
    if (pos == WString::npos) {
        sCurrent.swap(sRest);
        sRest.clear();
        return;
    }
    sCurrent = sRest.substr(0, pos);
    sRest.erase(0, pos + kLevelSeparator.size());
}

WString SeratoPlaylistConverter::treeNameOf(const WString& sCrateName)
{
    if (sCrateName.empty() || sCrateName[0] != u'$')
        return sCrateName;
    return kLevelSeparator + sCrateName;
}

WString SeratoPlaylistConverter::treePathOf(const WString& sCrateName)
{
    WString sPath;
    for (const WString& sName : treeNamesOf(sCrateName)) {
        if (!sPath.empty())
            sPath += kTreeSeparator;
        sPath += sName;
    }
    return sPath;
}

std::vector<WString> SeratoPlaylistConverter::treeNamesOf(const WString& sCrateName)
{
    std::vector<WString> names;
    for (std::size_t uStart = 0; uStart <= sCrateName.size();) {
        std::size_t uEnd = sCrateName.find(kTreeSeparator, uStart);
        if (uEnd == WString::npos)
            uEnd = sCrateName.size();
        if (uEnd != uStart)
            names.push_back(treeNameOf(sCrateName.substr(uStart, uEnd - uStart)));
        uStart = uEnd + 1;
    }
    return names;
}

namespace {

// The playlist at the path, to append to: a copy of the one there, or a new
// one; null when a folder stands there or the path cannot be made.
SmartPtr<ContentList> playlistAt(const SmartPtr<ContentCollectionMgr>& manager, const WString& sPath)
{
    SmartPtr<ContentList> playlist = manager->getListCopy(sPath);
    // A copy comes without the tree path its commit is filed under.
    if (playlist && playlist->getTreePath().empty())
        playlist->setTreePath(manager->normalizeListPath(sPath));
    if (!playlist)
        playlist = manager->createList(eContentListTypeList, sPath, false);
    return playlist;
}

// The playlist of one crate level below the folder sParent ("" for the top,
// else ending in '\'). A level name holding backslashes names folders on the
// way to its playlist ("AC\DC" is the playlist DC in the folder AC). Where a
// node of the other kind stands in the way (a crate "A" beside a crate
// "A\B", in either order), the name takes "%%", which no crate level can
// hold, as the folders beside the levels do below: every crate keeps its
// playlist. sPath receives the playlist's path.
SmartPtr<ContentList> levelPlaylist(const SmartPtr<ContentCollectionMgr>& manager, WString sParent,
                                    const WString& sLevel, WString& sPath)
{
    const std::vector<WString> names = SeratoPlaylistConverter::treeNamesOf(sLevel);
    if (names.empty())
        return SmartPtr<ContentList>();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        WString sFolder = sParent + names[i];
        if (!haveFolder(manager, sFolder)) {
            sFolder += kLevelSeparator;
            if (!haveFolder(manager, sFolder))
                return SmartPtr<ContentList>();
        }
        sParent = sFolder + kTreeSeparator;
    }
    sPath = sParent + names.back();
    SmartPtr<ContentList> playlist = playlistAt(manager, sPath);
    if (!playlist) {
        sPath += kLevelSeparator;
        playlist = playlistAt(manager, sPath);
    }
    return playlist;
}

} // namespace

SeratoPlaylistConverter::eErrors SeratoPlaylistConverter::parseSubCrate(const FileName& crate,
                                                                        SmartPtr<ContentCollectionMgr> manager)
{
    m_sReadError.clear();
    m_sDamage.clear();
    m_bGone = false;
    WString sRest = crate.getNameBody();
    if (!manager)
        return eFailure;
    SmartPtr<ContentList> temp = manager->createList(eContentListTypeList, kTempListPath, false);
    if (!temp)
        return eFailure;
    const eErrors eRead = parseCrate(crate, temp, false);
    // A crate damaged after some of its tracks keeps them in its playlists:
    // they are what can be read of it (the caller fails the run).
    if (eRead != eSuccess && !(readBeforeDamage(eRead) && temp->getNumEntries() > 0)) {
        dropTempList(manager, temp);
        return eRead;
    }
    manager->commitList(SmartPtr<const ContentList>(temp));

    WString sPrefix;
    WString sLevel;
    for (int nLevel = 0;;) {
        getCurCrate(sLevel, sRest);
        WString sPath;
        SmartPtr<ContentList> playlist = levelPlaylist(manager, sPrefix, sLevel, sPath);
        if (!playlist) {
            dropTempList(manager, temp);
            return eNoPlaylist;
        }
        playlist->addContentList(SmartPtr<const ContentList>(temp), -1, false, false, false, false, false);
        manager->commitList(SmartPtr<const ContentList>(playlist));
        if (sRest.empty())
            break;
        // The next level's folder stands beside this level's playlist under
        // its name and "_". A crate of that very name ("A_" beside
        // "A%%B") has made it a playlist already: the crates of the folder
        // would vanish into a node that is never written, so the folder
        // takes "_%%" instead, a name no crate level can have. Crates of one
        // level are all read before any folder beside them is made, so every
        // crate below the level finds the same folder.
        WString sFolder = sPath + u"_";
        if (!haveFolder(manager, sFolder)) {
            sFolder += kLevelSeparator;
            if (!haveFolder(manager, sFolder)) {
                dropTempList(manager, temp);
                return eNoPlaylist;
            }
        }
        sPrefix = sFolder + kTreeSeparator;
        if (++nLevel == kMaxCrateLevels)
            break;
    }
    dropTempList(manager, temp);
    return eRead;
}

bool SeratoPlaylistConverter::readBeforeDamage(eErrors eRead) const
{
    return eRead == eFailure && !m_sDamage.empty() && m_sReadError.empty();
}

bool SeratoPlaylistConverter::getSubCratesFolder(const FileName& databaseDir, FileName& subCratesDir)
{
    m_sReadError.clear();
    if (!FileManager::existsDir(databaseDir))
        return false;
    subCratesDir.clear();
    subCratesDir.setPath(databaseDir.getVolume() + databaseDir.getDir() + u"Subcrates", FileName::eVolumeGiven);
    int nError = 0;
    if (FileManager::existsDir(subCratesDir, nError))
        return true;
    m_sReadError = causeOf(nError);
    return false;
}
