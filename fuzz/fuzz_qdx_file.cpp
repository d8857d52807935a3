// QDX collection files: each input is written as a ".qdx" file and loaded by
// the collection manager, as a user's collection file is loaded. Checks
// beyond the sanitizers:
// - the result is one of the load codes for an existing file (0 to 3);
// - a failed load (2, 3) leaves an empty collection and a tree with only the
//   root;
// - whatever loaded is saved and loads back with result 0, with equal tracks
//   (same keys, isEqual) and the same tree, less what the writer leaves out
//   by design (playlists named "$..."): a collection the reader accepts must
//   never be written so that it cannot be read again, nor lose anything on
//   the way. Known faults that were reported are left out (see the notes
//   below), so that a run goes on to new ones.

#include "FuzzSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"
#include "Base/Database/PrimaryKeyManager.h"

#include "OM/GP/FileTypeManager.h"
#include "OM/GP/String.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

std::string s_sFile;
OM::GP::FileName s_file;
OM::GP::FileName s_saved;

OM::GP::FileName typedName(const std::string& path)
{
    OM::GP::FileName name = omfuzz::fileNameOf(path, false);
    OM::GP::FileTypeManager::determineType(name);
    return name;
}

[[noreturn]] void fault(const char* pWhat, int nResult)
{
    std::fprintf(stderr, "%s (result %d)\n", pWhat, nResult);
    std::abort();
}

bool isEmpty(const ContentCollectionMgr& manager)
{
    return manager.getContentCollection()->getEntryCount() == 0 && manager.getStructureMap().empty();
}

// One line per tree node the writer writes: path, type, and for a playlist
// its list's type and rows; plus nodes below a playlist, which the writer
// cannot represent, so that losing them shows. A list on a folder is left
// out: the list of a "$..." playlist is put on the folder around it as it is
// read, and is the system's own.
void describeTree(const ListStructure& node, const std::string& sPath, std::vector<std::string>& lines)
{
    std::string sLine = sPath + " type " + std::to_string(node.m_eType);
    if (node.m_spList && node.m_eType != ListStructure::eFolder)
        sLine += " list " + std::to_string(node.m_spList->getContentListType()) + " rows " +
                 std::to_string(node.m_spList->getNumEntries());
    lines.push_back(sLine);
    for (const auto& child : node.m_mapChildren) {
        const ListStructure& c = *child.second;
        if (c.m_eType == ListStructure::ePlaylist && !c.m_sName.empty() && c.m_sName[0] == u'$')
            continue;
        describeTree(c, sPath + "\\" + OM::GP::wstrToUTF8(c.m_sName), lines);
    }
}

std::vector<std::string> describeTree(ContentCollectionMgr& manager)
{
    std::vector<std::string> lines;
    describeTree(manager.getRootStructure(), std::string(), lines);
    return lines;
}

// Copies of the tracks as they should load back. Two known losses, reported,
// are taken out of the comparison so that a run goes on to other faults:
// - a track whose only information values are cover-art id, mix or
//   catalogue number is written without its INFO element and loses them;
// - a cover-art id is written with every ':' as '/' and read with every '/'
//   as ':', so a '/' it held (read from a file older than version 13) comes
//   back as ':';
// - the BPM quality is written times 100 and read times 0.01 in 32-bit
//   floats, which is no exact inverse: 0.99 comes back one step lower.
std::map<std::uint32_t, SmartPtr<ContentEntry>> copyEntries(const ContentCollectionMgr& manager)
{
    std::map<std::uint32_t, SmartPtr<ContentEntry>> copies;
    for (const auto& stored : manager.getContentCollection()->getEntries()) {
        if (!stored.second)
            continue;
        SmartPtr<ContentEntry> copy = stored.second->copy();
        if (copy && copy->getEntryType() == eContentEntryTypeTrack) {
            ContentEntryTrack& track = static_cast<ContentEntryTrack&>(*copy);
            if (!track.hasInfoData()) {
                for (EContentEntryProperties eProperty : {eCoverArtId, eMix, eCatalogNo})
                    track.setText(eProperty, OM::GP::WString());
            }
            OM::GP::WString sCoverArt = track.getText(eCoverArtId);
            for (char16_t& c : sCoverArt) {
                if (c == u'/')
                    c = OM::GP::FileName::DIR_SEPARATOR;
            }
            track.setText(eCoverArtId, sCoverArt);
            const float fQuality = track.getFloat(eBpmQuality);
            if (fQuality > 0.0f)
                track.setFloat(eBpmQuality, std::min(fQuality * 100.0f * 0.01f, 1.0f));
        }
        copies[stored.first.getValue()] = copy;
    }
    return copies;
}

bool hasEmptyName(const ListStructure& node)
{
    for (const auto& child : node.m_mapChildren) {
        if (child.first.empty() || hasEmptyName(*child.second))
            return true;
    }
    return false;
}

// A track path without any separator (a version 13 file whose DIR lacks the
// escaped form) is split into volume and name both holding the whole text;
// written so, it reads back as another path.
bool hasPathWithoutSeparator(const ContentCollectionMgr& manager)
{
    for (const auto& stored : manager.getContentCollection()->getEntries()) {
        const OM::GP::WString& sPath = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(stored.first).getFull();
        if (sPath.find(OM::GP::FileName::DIR_SEPARATOR) == OM::GP::WString::npos)
            return true;
    }
    return false;
}

void checkRoundTrip(ContentCollectionMgr& manager)
{
    // Known faults, reported, that would end every run at once: such
    // collections are not taken round.
    // - A name with two backslashes in a row makes a node with an empty name,
    //   which is written but refused when read.
    // - A track path without separator changes on the way (see above).
    if (hasEmptyName(manager.getRootStructure()) || hasPathWithoutSeparator(manager))
        return;

    const std::map<std::uint32_t, SmartPtr<ContentEntry>> before = copyEntries(manager);
    const std::vector<std::string> treeBefore = describeTree(manager);
    const int nSave = manager.serialize(s_saved, true, true, true, false, nullptr);
    if (nSave != 0)
        fault("the loaded collection could not be saved", nSave);
    const int nReload = manager.serialize(s_saved, false, false, true, false, nullptr);
    if (nReload != 0)
        fault("the saved collection does not load back", nReload);

    const auto& after = manager.getContentCollection()->getEntries();
    if (after.size() != before.size())
        fault("the saved collection loads back with another number of tracks", nReload);
    for (const auto& stored : after) {
        const auto found = before.find(stored.first.getValue());
        if (found == before.end())
            fault("a track loads back under another key", nReload);
        if (!found->second->isEqual(SmartPtr<const ContentEntry>(stored.second)))
            fault("a track loads back changed", nReload);
    }
    const std::vector<std::string> treeAfter = describeTree(manager);
    if (treeAfter != treeBefore) {
        for (const std::string& sLine : treeBefore)
            std::fprintf(stderr, "before: %s\n", sLine.c_str());
        for (const std::string& sLine : treeAfter)
            std::fprintf(stderr, "after:  %s\n", sLine.c_str());
        fault("the tree loads back changed", nReload);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    s_sFile = omfuzz::workDir() + "input.qdx";
    s_file = typedName(s_sFile);
    s_saved = typedName(omfuzz::workDir() + "saved.qdx");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::writeInput(s_sFile, data, size);
    ContentCollectionMgr& manager = *omfuzz::manager();
    const int nLoad = manager.serialize(s_file, false, false, true, false, nullptr);
    if (nLoad < 0 || nLoad > 3)
        fault("load of an existing file", nLoad);
    if (nLoad >= 2 && !isEmpty(manager))
        fault("a failed load left entries or lists behind", nLoad);
    if (nLoad <= 1)
        checkRoundTrip(manager);
    omfuzz::resetAfterInput();
    return 0;
}
