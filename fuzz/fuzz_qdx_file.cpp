// QDX collection files through the disk, the second target of the
// collection-file reader (fuzz_qdx is the fast one, in memory): each input is
// written as a ".qdx" file and loaded by the collection manager, as a user's
// collection file is loaded. Checks beyond the sanitizers:
// - the result is one of the load codes for an existing file (0 to 3);
// - a failed load (2, 3) leaves an empty collection, no music folder and a
//   tree with only the root;
// - whatever loaded is saved, loads back with result 0 and saves again into
//   the same bytes: a collection the reader accepts must never be written so
//   that it cannot be read again, nor change from one save to the next;
// - the second load has the same tracks (same keys, isEqual) and the same
//   tree as the first, less what the writer leaves out by design: values
//   outside the ranges it writes, playlists named "$...", and a '/' in a
//   cover-art id of an old file, which the current notation reads as the
//   separator.

#include "FuzzSupport.h"

#include "Base/Database/ContentCollection.h"
#include "Base/Database/ContentCollectionMgr.h"
#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/ContentList.h"
#include "Base/Database/ListStructure.h"

#include "OM/GP/FileTypeManager.h"
#include "OM/GP/String.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace {

std::string s_sFile;
std::string s_sSaved;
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

// The value a property has after a save and a load: what the writer leaves
// out comes back as the value a track is reset to.
void asWritten(ContentEntryTrack& track)
{
    const auto keepIf = [&](EContentEntryProperties eProperty, bool bWritten, std::int32_t nReset) {
        if (!bWritten)
            track.setInt(eProperty, nReset);
    };
    keepIf(eBitRate, track.getInt(eBitRate) != 0, 0);
    keepIf(ePlayCount, track.getInt(ePlayCount) > 0, 0);
    keepIf(ePlayTime, track.getInt(ePlayTime) >= 0, -1);
    keepIf(eRating, track.getInt(eRating) >= 0, -1);
    keepIf(eTrackNum, track.getInt(eTrackNum) >= 1, 0);
    keepIf(eOfTracks, track.getInt(eOfTracks) > 0, 0);
    for (EContentEntryProperties eDate : {eImportDate, eLastPlayedDate, eReleaseDate})
        keepIf(eDate, track.getInt(eDate) > 0, 0);
    for (EContentEntryProperties eFloat : {eBpm, eBpmQuality}) {
        if (!(track.getFloat(eFloat) > 0.0f))
            track.setFloat(eFloat, 0.0f);
    }
    OM::GP::WString sCoverArt = track.getText(eCoverArtId);
    for (char16_t& c : sCoverArt) {
        if (c == u'/')
            c = OM::GP::FileName::DIR_SEPARATOR;
    }
    track.setText(eCoverArtId, sCoverArt);
}

std::map<std::uint32_t, SmartPtr<ContentEntry>> copyEntries(const ContentCollectionMgr& manager)
{
    std::map<std::uint32_t, SmartPtr<ContentEntry>> copies;
    for (const auto& stored : manager.getContentCollection()->getEntries()) {
        if (!stored.second)
            continue;
        SmartPtr<ContentEntry> copy = stored.second->copy();
        if (copy && copy->getEntryType() == eContentEntryTypeTrack)
            asWritten(static_cast<ContentEntryTrack&>(*copy));
        copies[stored.first.getValue()] = copy;
    }
    return copies;
}

std::string readSaved(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void checkRoundTrip(ContentCollectionMgr& manager)
{
    const std::map<std::uint32_t, SmartPtr<ContentEntry>> before = copyEntries(manager);
    const std::vector<std::string> treeBefore = describeTree(manager);
    const std::size_t nFolders = manager.getContentCollection()->getMusicFolders().size();
    const int nSave = manager.serialize(s_saved, true, true, true, false, nullptr);
    if (nSave != 0)
        fault("the loaded collection could not be saved", nSave);
    const std::string first = readSaved(s_sSaved);
    const int nReload = manager.serialize(s_saved, false, false, true, false, nullptr);
    if (nReload != 0)
        fault("the saved collection does not load back", nReload);
    if (manager.getContentCollection()->getMusicFolders().size() != nFolders)
        fault("the saved collection loads back with another number of music folders", nReload);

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

    const int nSaveAgain = manager.serialize(s_saved, true, true, true, false, nullptr);
    if (nSaveAgain != 0)
        fault("the collection loaded back could not be saved", nSaveAgain);
    if (readSaved(s_sSaved) != first)
        fault("the second save differs from the first", nSaveAgain);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    omfuzz::startServices();
    s_sFile = omfuzz::workDir() + "input.qdx";
    s_file = typedName(s_sFile);
    s_sSaved = omfuzz::workDir() + "saved.qdx";
    s_saved = typedName(s_sSaved);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    omfuzz::writeInput(s_sFile, data, size);
    ContentCollectionMgr& manager = *omfuzz::manager();
    const int nLoad = manager.serialize(s_file, false, false, true, false, nullptr);
    if (nLoad < 0 || nLoad > 3)
        fault("load of an existing file", nLoad);
    if (nLoad >= 2 && (!isEmpty(manager) || !manager.getContentCollection()->getMusicFolders().empty()))
        fault("a failed load left entries or lists behind", nLoad);
    if (nLoad <= 1)
        checkRoundTrip(manager);
    omfuzz::resetAfterInput();
    return 0;
}
