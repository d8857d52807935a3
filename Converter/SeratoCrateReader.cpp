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
    if (!list)
        return eFailure;
    if (!bAppend)
        list->clear();
    if (!FileManager::existsFile(crate))
        return eFailure;
    SeratoTrackPaths paths(crate.getVolume());
    // A track the collection holds already (mostly every one, the database
    // having been read first) takes its row by key alone; only a track new
    // to the collection is made in full, for the commit the add makes of it.
    return SeratoRecords::readCrateFile(crate.getSystemPath(true), [&](const WString& sPath) {
        const ContentEntryPrimaryKey key = paths.storedKey(sPath);
        if (!key.isNull() && list->addStored(key, eContentEntryTypeTrack, -1) >= 0)
            return true;
        SmartPtr<ContentEntry> entry(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, FileName()));
        if (!entry || entry->getEntryType() != eContentEntryTypeTrack)
            return false;
        static_cast<ContentEntryTrack*>(entry.get())->setFileName(paths.nameOfLast(key), WString());
        list->add(SmartPtr<const ContentEntry>(entry), -1, false, false, false, nullptr, 0);
        return true;
    });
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

SeratoPlaylistConverter::eErrors SeratoPlaylistConverter::parseSubCrate(const FileName& crate,
                                                                        SmartPtr<ContentCollectionMgr> manager)
{
    WString sRest = crate.getNameBody();
    if (!manager)
        return eFailure;
    SmartPtr<ContentList> temp = manager->createList(eContentListTypeList, kTempListPath, false);
    if (!temp)
        return eFailure;
    if (parseCrate(crate, temp, false) != eSuccess) {
        dropTempList(manager, temp);
        return eFailure;
    }
    manager->commitList(SmartPtr<const ContentList>(temp));

    WString sPrefix;
    WString sLevel;
    for (int nLevel = 0;;) {
        getCurCrate(sLevel, sRest);
        sLevel = treeNameOf(sLevel);
        const WString sPath = sPrefix + sLevel;
        SmartPtr<ContentList> playlist = manager->getListCopy(sPath);
        // A copy comes without the tree path its commit is filed under.
        if (playlist && playlist->getTreePath().empty())
            playlist->setTreePath(manager->normalizeListPath(sPath));
        if (!playlist)
            playlist = manager->createList(eContentListTypeList, sPath, false);
        if (!playlist) {
            dropTempList(manager, temp);
            return eFailure;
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
        WString sFolder = sPrefix + sLevel + u"_";
        if (!haveFolder(manager, sFolder)) {
            sFolder += kLevelSeparator;
            if (!haveFolder(manager, sFolder)) {
                dropTempList(manager, temp);
                return eFailure;
            }
        }
        sPrefix = sFolder + u"\\";
        if (++nLevel == kMaxCrateLevels)
            break;
    }
    dropTempList(manager, temp);
    return eSuccess;
}

bool SeratoPlaylistConverter::getSubCratesFolder(const FileName& databaseDir, FileName& subCratesDir)
{
    if (!FileManager::existsDir(databaseDir))
        return false;
    subCratesDir.clear();
    subCratesDir.setPath(databaseDir.getVolume() + databaseDir.getDir() + u"Subcrates", FileName::eVolumeGiven);
    return FileManager::existsDir(subCratesDir);
}
