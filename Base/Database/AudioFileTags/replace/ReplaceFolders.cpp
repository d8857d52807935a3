#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"

#include "Base/Database/AudioFileTags/replace/DriveNameCase.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/FolderListings.h"
#include "Base/Database/AudioFileTags/replace/FoldedPathLock.h"
#include "Base/Utils/TempOwnership.h"
#include "OM/GP/FileState.h"
#include "OM/GP/String.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr char kMarker[] = ".cvtmp-";
constexpr std::size_t kMarkerSize = sizeof kMarker - 1;
// The part mkstemp fills in.
constexpr std::size_t kUniqueSize = 6;
// Room left for the rest of the new file's name within the 255 bytes a name
// may have.
constexpr std::size_t kMaxNameStem = 200;

enum class ECase { eUnknown, eSensitive, eInsensitive };

struct Folder {
    ECase eCase = ECase::eUnknown;
    bool bListed = false;
    // Whether mapNames holds the folder's names (only an insensitive folder's
    // are kept).
    bool bNamesListed = false;
    // A name the tables did not know made the folder be listed again; once
    // is enough for a run.
    bool bRelisted = false;
    // Lists the folder afresh each time, sharing no listing (heldFolders).
    bool bAfresh = false;
    // The listing the tables were built from (FolderListings).
    std::uint64_t uGeneration = 0;
    // Stale new files by the name part they were made for (folded in an
    // insensitive folder).
    std::unordered_map<std::string, std::vector<std::string>> mapStale;
    // The names of an insensitive folder by their folded form.
    std::unordered_map<std::string, std::vector<std::string>> mapNames;
};

// What is known of folders, by the path they were named by.
struct Folders {
    // Whether its folders list afresh, sharing no listing.
    bool bAfresh = false;
    std::unordered_map<std::string, Folder> mapFolders;
    // Folders of a drive whose names fold, by the spelling a path gave them:
    // the path as the drive holds each of them.
    std::unordered_map<std::string, std::string> mapHeld;
};

// What a run learns, kept until the next batch opens or closes.
Folders s_folders;
std::atomic<std::uint64_t> s_uListings{0};
// A folder's path is walked up no further than this in search of the
// spelling its drive holds.
constexpr int kMaxFolderDepth = 64;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnum(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// The key under which a folder that ignores letter case finds a name: the
// name through the drive's up-case table (exFAT's; FAT on Linux folds fewer
// letters, see heldNameIn).
std::string folded(const std::string& sName)
{
    return drivecase::upcased(sName);
}

using drivecase::asciiFolded;
using drivecase::flipped;

// The length of the name part of a new file's name: the whole name, or its
// first kMaxNameStem bytes cut back to a character boundary (a drive that
// checks names refuses half a UTF-8 sequence).
std::size_t stemSize(const std::string& sName)
{
    return OM::GP::utf8PrefixSize(sName, kMaxNameStem);
}

// The name part of a new file's name, "." + part + ".cvtmp-" + six letters
// or digits; false for any other name.
bool stemOfNewFile(const char* pName, std::size_t uSize, std::string& sStem)
{
    if (uSize < 2 + kMarkerSize + kUniqueSize || pName[0] != '.')
        return false;
    const char* pMarker = pName + uSize - kUniqueSize - kMarkerSize;
    if (std::memcmp(pMarker, kMarker, kMarkerSize) != 0)
        return false;
    for (const char* p = pMarker + kMarkerSize; p < pName + uSize; ++p) {
        if (!isAsciiAlnum(*p))
            return false;
    }
    sStem.assign(pName + 1, static_cast<std::size_t>(pMarker - pName - 1));
    return true;
}

std::string pathIn(const std::string& sDir, const std::string& sName)
{
    return sDir + "/" + sName;
}

// The folder's tables, built from its listing.
void build(Folder& folder, const FolderListings::Listing& listing)
{
    folder.bListed = true;
    folder.uGeneration = listing.uGeneration;
    folder.mapStale.clear();
    folder.mapNames.clear();
    const bool bInsensitive = folder.eCase == ECase::eInsensitive;
    folder.bNamesListed = bInsensitive;
    std::string sStem;
    for (const std::string& sName : listing.names) {
        if (stemOfNewFile(sName.data(), sName.size(), sStem))
            folder.mapStale[bInsensitive ? folded(sStem) : sStem].push_back(sName);
        if (bInsensitive)
            folder.mapNames[folded(sName)].push_back(sName);
    }
}

// The folder's tables from the listing the run keeps of it (FolderListings),
// or from one made now.
void list(Folder& folder, const std::string& sDir)
{
    bool bMade = true;
    const FolderListings::Shared pListing =
        folder.bAfresh ? FolderListings::afresh(sDir) : FolderListings::of(sDir, &bMade);
    if (bMade)
        ++s_uListings;
    build(folder, *pListing);
}

// The folder's tables from a listing made now, which the run then keeps.
void relist(Folder& folder, const std::string& sDir)
{
    ++s_uListings;
    build(folder, *(folder.bAfresh ? FolderListings::afresh(sDir) : FolderListings::relist(sDir)));
}

// The tables built again when another user listed the folder since.
void refresh(Folder& folder, const std::string& sDir)
{
    if (!folder.bListed || folder.bAfresh)
        return;
    if (const FolderListings::Shared pNewer = FolderListings::newer(sDir, folder.uGeneration))
        build(folder, *pNewer);
}

bool listsName(const Folder& folder, const std::string& sName)
{
    const auto it = folder.mapNames.find(folded(sName));
    return it != folder.mapNames.end() && std::find(it->second.begin(), it->second.end(), sName) != it->second.end();
}

// The name with its letters in the other case reaches the file only in a
// folder that ignores letter case; a folder that tells case finds nothing,
// or another file, which its listing then shows beside the first. Decided by
// the names alone: the states of two spellings may differ for a while on a
// driver that caches each spelling apart.
void learnCase(Folder& folder, const std::string& sDir, const std::string& sName)
{
    if (folder.eCase != ECase::eUnknown)
        return;
    const std::string sFlipped = flipped(sName);
    struct stat st;
    if (sFlipped.empty() || !OM::GP::stateOf(pathIn(sDir, sName).c_str(), st))
        return;
    if (!OM::GP::stateOf(pathIn(sDir, sFlipped).c_str(), st)) {
        folder.eCase = ECase::eSensitive;
        return;
    }
    folder.eCase = ECase::eInsensitive;
    list(folder, sDir);
    if (listsName(folder, sName) && listsName(folder, sFlipped)) {
        folder.eCase = ECase::eSensitive;
        folder.mapNames.clear();
        folder.bNamesListed = false;
    }
}

Folder& folderOf(const std::string& sDir, const std::string& sName)
{
    Folder& folder = s_folders.mapFolders[sDir];
    learnCase(folder, sDir, sName);
    refresh(folder, sDir);
    if (!folder.bListed || (folder.eCase == ECase::eInsensitive && !folder.bNamesListed))
        list(folder, sDir);
    return folder;
}

// The name under which the insensitive folder holds the file that sName
// finds, when that is another spelling; else empty. An exFAT folder holds
// one name of each folded form. A FAT folder may hold several (it folds
// ASCII letters only, or a codepage's): there the one that differs from
// sName in ASCII letters alone is the file, and a name that differs in
// other letters is taken only when sName reaches a file at all.
std::string heldNameIn(Folder& folder, const std::string& sDir, const std::string& sName)
{
    refresh(folder, sDir);
    const std::string sFolded = folded(sName);
    auto it = folder.mapNames.find(sFolded);
    if (it == folder.mapNames.end() && !folder.bRelisted) {
        // Made since the folder was listed (by another program).
        folder.bRelisted = true;
        relist(folder, sDir);
        it = folder.mapNames.find(sFolded);
    }
    if (it == folder.mapNames.end() || it->second.empty())
        return std::string();
    const std::vector<std::string>& names = it->second;
    if (std::find(names.begin(), names.end(), sName) != names.end())
        return std::string();
    const std::string sAscii = asciiFolded(sName);
    const auto asciiSame = [&sAscii](const std::string& sHeld) { return asciiFolded(sHeld) == sAscii; };
    const auto same = std::find_if(names.begin(), names.end(), asciiSame);
    if (same != names.end())
        return std::count_if(same, names.end(), asciiSame) == 1 ? *same : std::string();
    struct stat st;
    if (names.size() != 1 || !OM::GP::stateOf(pathIn(sDir, sName).c_str(), st))
        return std::string();
    return names.front();
}

// The folder at sDir, in a drive whose names fold, as the drive holds it:
// every folder of the path spelt as its parent lists it, up to the first
// parent that tells letter case (the folder the drive is mounted on). Two
// spellings of one folder are two folders for a FUSE driver, each with its
// own inode numbers, locks and cached states: only through the one spelling
// the drive holds do two runs, or two tracks of one run, meet on one file.
std::string heldFolder(Folders& folders, const std::string& sDir, int nDepth = 0)
{
    const auto it = folders.mapHeld.find(sDir);
    if (it != folders.mapHeld.end())
        return it->second;
    std::string sHeld = sDir;
    const std::size_t uSlash = sDir.rfind('/');
    if (uSlash != std::string::npos && uSlash != 0 && nDepth < kMaxFolderDepth) {
        const std::string sParent = sDir.substr(0, uSlash);
        const std::string sName = sDir.substr(uSlash + 1);
        const bool bNamed = !sName.empty() && sName != "." && sName != "..";
        Folder& parent = folders.mapFolders[sParent];
        parent.bAfresh = folders.bAfresh;
        if (bNamed)
            learnCase(parent, sParent, sName);
        // A name without a letter to change tells nothing of its folder:
        // the walk goes on above it.
        if (bNamed && parent.eCase != ECase::eSensitive) {
            std::string sHeldName;
            if (parent.eCase == ECase::eInsensitive) {
                if (!parent.bNamesListed)
                    list(parent, sParent);
                sHeldName = heldNameIn(parent, sParent, sName);
            }
            sHeld = pathIn(heldFolder(folders, sParent, nDepth + 1), sHeldName.empty() ? sName : sHeldName);
        }
    }
    folders.mapHeld.emplace(sDir, sHeld);
    return sHeld;
}

} // namespace

std::string ReplaceFolders::newFileName(const std::string& sName)
{
    static constexpr char kSuffix[] = ".cvtmp-XXXXXX";
    const std::size_t uStem = stemSize(sName);
    std::string s;
    s.reserve(1 + uStem + sizeof kSuffix);
    s.push_back('.');
    s.append(sName, 0, uStem);
    s.append(kSuffix, sizeof kSuffix - 1);
    return s;
}

std::string ReplaceFolders::heldPath(const std::string& sPath)
{
    const std::size_t uSlash = sPath.rfind('/');
    const std::size_t uNameAt = uSlash == std::string::npos ? 0 : uSlash + 1;
    const std::string sSpeltDir = fileio::folderOf(sPath);
    const std::string sName = sPath.substr(uNameAt);
    Folder& spelt = s_folders.mapFolders[sSpeltDir];
    learnCase(spelt, sSpeltDir, sName);
    if (spelt.eCase != ECase::eInsensitive)
        return sPath;
    // The folder too as the drive holds it; its file as that folder lists
    // it.
    const std::string sDir = uSlash == std::string::npos ? sSpeltDir : heldFolder(s_folders, sSpeltDir);
    Folder& folder = sDir == sSpeltDir ? spelt : s_folders.mapFolders[sDir];
    if (folder.eCase == ECase::eUnknown)
        folder.eCase = ECase::eInsensitive;
    if (!folder.bNamesListed)
        list(folder, sDir);
    const std::string sHeld = heldNameIn(folder, sDir, sName);
    if (sDir == sSpeltDir)
        return sHeld.empty() ? sPath : sPath.substr(0, uNameAt) + sHeld;
    return pathIn(sDir, sHeld.empty() ? sName : sHeld);
}

std::string ReplaceFolders::heldFolders(const std::string& sPath)
{
    const std::size_t uSlash = sPath.rfind('/');
    if (uSlash == std::string::npos || uSlash == 0)
        return sPath;
    // Learnt afresh and forgotten: nothing is shared with the runs' tables.
    Folders folders;
    folders.bAfresh = true;
    const std::string sDir = heldFolder(folders, sPath.substr(0, uSlash));
    return sDir + sPath.substr(uSlash);
}

void ReplaceFolders::prepare(const std::string& sDir, const std::string& sName)
{
    Folder& folder = folderOf(sDir, sName);
    if (folder.mapStale.empty())
        return;
    const bool bInsensitive = folder.eCase == ECase::eInsensitive;
    const std::string sStem = sName.substr(0, stemSize(sName));
    const auto it = folder.mapStale.find(bInsensitive ? folded(sStem) : sStem);
    if (it == folder.mapStale.end())
        return;
    // Only while this process holds its lock: the process that made it holds
    // that lock for as long as it uses the file. A file of another user that
    // only looks like one is left alone. On a FUSE drive a lock taken through
    // another spelling of the folders is not seen here: none is removed
    // while another process holds the file's folded lock (a run that named
    // the folders otherwise, before they were renamed).
    if (FoldedPathLock::heldElsewhere(sDir, sName)) {
        folder.mapStale.erase(it);
        return;
    }
    for (const std::string& sStale : it->second)
        (void)TempOwnership::removeIfUnowned(AT_FDCWD, pathIn(sDir, sStale), TempOwnership::eKind::eFile, ::geteuid());
    folder.mapStale.erase(it);
}

void ReplaceFolders::forget()
{
    // The listings a run keeps stay (FolderListings): the tables are built
    // again from them.
    s_folders = Folders();
    FoldedPathLock::forget();
}

std::uint64_t ReplaceFolders::listings() noexcept
{
    return s_uListings;
}
