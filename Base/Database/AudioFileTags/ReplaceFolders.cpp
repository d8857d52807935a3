#include "Base/Database/AudioFileTags/ReplaceFolders.h"

#include "Base/Database/AudioFileTags/FileIO.h"
#include "Base/Utils/TempOwnership.h"
#include "OM/GP/String.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Stale new files by the name part they were made for (folded in an
    // insensitive folder).
    std::unordered_map<std::string, std::vector<std::string>> mapStale;
    // The names of an insensitive folder by their folded form.
    std::unordered_map<std::string, std::vector<std::string>> mapNames;
};

std::unordered_map<std::string, Folder> s_mapFolders;
std::uint64_t s_uListings = 0;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiAlnum(char c)
{
    return isAsciiLetter(c) || (c >= '0' && c <= '9');
}

// File systems that ignore letter case on Linux (vfat, exfat, and FUSE
// drivers of the same formats) fold ASCII letters only: other characters
// must match as they are.
std::string folded(const std::string& sName)
{
    std::string s = sName;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string flipped(const std::string& sName)
{
    std::string s = sName;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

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

// Whether two states show one file, found under two spellings of its name: a
// driver that numbers its files by path (FUSE) gives each spelling an inode
// of its own, so beside the inode the size and both times tell.
bool sameFileBySpelling(const struct stat& a, const struct stat& b)
{
    if (a.st_dev != b.st_dev)
        return false;
    if (a.st_ino == b.st_ino)
        return true;
    return fileio::sameSizeAndTimes(a, b);
}

// The name with its letters in the other case reaches the same file only in
// a folder that ignores letter case; a folder that tells case finds nothing,
// or another file.
void learnCase(Folder& folder, const std::string& sDir, const std::string& sName, const struct stat& target)
{
    if (folder.eCase != ECase::eUnknown)
        return;
    bool bLetter = false;
    for (char c : sName)
        bLetter = bLetter || isAsciiLetter(c);
    if (!bLetter)
        return;
    struct stat other;
    const bool bInsensitive =
        ::stat(pathIn(sDir, flipped(sName)).c_str(), &other) == 0 && sameFileBySpelling(other, target);
    folder.eCase = bInsensitive ? ECase::eInsensitive : ECase::eSensitive;
}

void list(Folder& folder, const std::string& sDir)
{
    ++s_uListings;
    folder.bListed = true;
    folder.mapStale.clear();
    folder.mapNames.clear();
    const bool bInsensitive = folder.eCase == ECase::eInsensitive;
    folder.bNamesListed = bInsensitive;
    DIR* pDir = ::opendir(sDir.c_str());
    if (!pDir)
        return;
    std::string sStem;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::size_t uSize = std::strlen(pEntry->d_name);
        if (stemOfNewFile(pEntry->d_name, uSize, sStem))
            folder.mapStale[bInsensitive ? folded(sStem) : sStem].emplace_back(pEntry->d_name, uSize);
        if (bInsensitive) {
            std::string sName(pEntry->d_name, uSize);
            folder.mapNames[folded(sName)].push_back(std::move(sName));
        }
    }
    ::closedir(pDir);
}

Folder& folderOf(const std::string& sDir, const std::string& sName, const struct stat& target)
{
    Folder& folder = s_mapFolders[sDir];
    learnCase(folder, sDir, sName, target);
    if (!folder.bListed || (folder.eCase == ECase::eInsensitive && !folder.bNamesListed))
        list(folder, sDir);
    return folder;
}

// Sets sHeld to the name under which the insensitive folder holds the file
// that sName found, when that is another spelling.
void heldNameIn(Folder& folder, const std::string& sDir, const std::string& sName, const struct stat& target,
                std::string& sHeld)
{
    const std::string sFolded = folded(sName);
    auto it = folder.mapNames.find(sFolded);
    if (it == folder.mapNames.end() && !folder.bRelisted) {
        // Made since the folder was listed (by another program).
        folder.bRelisted = true;
        list(folder, sDir);
        it = folder.mapNames.find(sFolded);
    }
    if (it == folder.mapNames.end())
        return;
    for (const std::string& sListed : it->second) {
        if (sListed == sName)
            return;
    }
    for (const std::string& sOther : it->second) {
        struct stat held;
        if (::stat(pathIn(sDir, sOther).c_str(), &held) == 0 && sameFileBySpelling(held, target)) {
            sHeld = sOther;
            return;
        }
    }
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

void ReplaceFolders::prepare(const std::string& sDir, const std::string& sName, const struct stat& target,
                             std::string& sHeld)
{
    Folder& folder = folderOf(sDir, sName, target);
    const bool bInsensitive = folder.eCase == ECase::eInsensitive;
    if (!folder.mapStale.empty()) {
        const std::string sStem = sName.substr(0, stemSize(sName));
        const auto it = folder.mapStale.find(bInsensitive ? folded(sStem) : sStem);
        if (it != folder.mapStale.end()) {
            // Only while this process holds its lock: the process that made
            // it holds that lock for as long as it uses the file.
            for (const std::string& sStale : it->second)
                (void)TempOwnership::removeIfUnowned(AT_FDCWD, pathIn(sDir, sStale), TempOwnership::eKind::eFile);
            folder.mapStale.erase(it);
        }
    }
    sHeld.clear();
    if (bInsensitive)
        heldNameIn(folder, sDir, sName, target, sHeld);
}

void ReplaceFolders::forget()
{
    s_mapFolders.clear();
}

std::uint64_t ReplaceFolders::listings() noexcept
{
    return s_uListings;
}
