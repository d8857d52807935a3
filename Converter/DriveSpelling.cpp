#include "Converter/DriveSpelling.h"

#include "Base/Database/AudioFileTags/replace/DriveNameCase.h"
#include "Base/Database/AudioFileTags/replace/FolderListings.h"
#include "OM/GP/FileState.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using OM::GP::FileName;
using OM::GP::WString;

namespace {

enum class ECase { eUnknown, eSensitive, eFolds };

// A folder, by the path the drive holds it by.
struct Folder {
    ECase eCase = ECase::eUnknown;
    // A name the listing did not hold made the folder be listed again; once
    // is enough for a run.
    bool bRelisted = false;
    // The listing names was built from (FolderListings).
    std::uint64_t uGeneration = 0;
    // The names of a folder that folds, by their form through the drive's
    // up-case table.
    std::unordered_map<std::string, std::vector<std::string>> names;
};

struct Folders {
    // The run's listings are kept while these folders are (for the
    // outermost scope's).
    std::unique_ptr<FolderListings::Scope> pListings;
    // The path the drive holds a folder by, by the path a caller spelt it
    // with.
    std::unordered_map<std::string, std::string> held;
    std::unordered_map<std::string, Folder> byHeld;
};

thread_local Folders* t_pScope = nullptr;
thread_local std::size_t t_nListings = 0;
thread_local std::size_t t_nProbes = 0;

// A folder's path is walked up no further than this.
constexpr int kMaxDepth = 64;

std::string pathIn(const std::string& sDir, const std::string& sName)
{
    return sDir == "/" ? "/" + sName : sDir + "/" + sName;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

using drivecase::asciiFolded;
using drivecase::flipped;

void build(Folder& folder, const FolderListings::Listing& listing)
{
    folder.uGeneration = listing.uGeneration;
    folder.names.clear();
    for (const std::string& sName : listing.names)
        folder.names[drivecase::upcased(sName)].push_back(sName);
}

// The folder's names from the listing the run keeps of it (FolderListings),
// or from one made now.
void list(Folder& folder, const std::string& sDir)
{
    bool bMade = false;
    build(folder, *FolderListings::of(sDir, &bMade));
    if (bMade)
        ++t_nListings;
}

// The folder's names from a listing made now, which the run then keeps.
void relist(Folder& folder, const std::string& sDir)
{
    ++t_nListings;
    build(folder, *FolderListings::relist(sDir));
}

bool lists(const Folder& folder, const std::string& sName)
{
    const auto it = folder.names.find(drivecase::upcased(sName));
    return it != folder.names.end() && std::find(it->second.begin(), it->second.end(), sName) != it->second.end();
}

// sName, which the folder holds in some spelling, in other letters reaches
// something only where names fold, or where the folder holds that spelling
// too (which its listing then shows beside the first).
void learnCase(Folder& folder, const std::string& sDir, const std::string& sName)
{
    if (folder.eCase != ECase::eUnknown)
        return;
    const std::string sFlipped = flipped(sName);
    if (sFlipped.empty())
        return;
    ++t_nProbes;
    struct stat st;
    if (!OM::GP::stateOf(pathIn(sDir, sFlipped).c_str(), st, false)) {
        // A FAT folder may fold ASCII letters alone: only they tell that
        // names do not fold.
        if (std::any_of(sName.begin(), sName.end(), isAsciiLetter))
            folder.eCase = ECase::eSensitive;
        return;
    }
    list(folder, sDir);
    folder.eCase = lists(folder, sName) && lists(folder, sFlipped) ? ECase::eSensitive : ECase::eFolds;
    if (folder.eCase == ECase::eSensitive)
        folder.names.clear();
}

// The name under which the folder holds the object sName reaches there. An
// exFAT folder holds one name of each folded form. A FAT folder may hold
// several (it folds ASCII letters only, or a codepage's): there the one that
// differs from sName in ASCII letters alone is the object; a name that
// differs in other letters is taken only when it is the folder's one name of
// that form.
std::string heldName(Folder& folder, const std::string& sDir, const std::string& sName)
{
    learnCase(folder, sDir, sName);
    if (folder.eCase != ECase::eFolds)
        return sName;
    // Another user listed the folder since.
    if (const FolderListings::Shared pNewer = FolderListings::newer(sDir, folder.uGeneration))
        build(folder, *pNewer);
    const std::string sFolded = drivecase::upcased(sName);
    auto it = folder.names.find(sFolded);
    if (it == folder.names.end() && !folder.bRelisted) {
        // Made since the folder was listed.
        folder.bRelisted = true;
        relist(folder, sDir);
        it = folder.names.find(sFolded);
    }
    if (it == folder.names.end())
        return sName;
    const std::vector<std::string>& names = it->second;
    if (std::find(names.begin(), names.end(), sName) != names.end())
        return sName;
    const std::string sAscii = asciiFolded(sName);
    const auto asciiSame = [&sAscii](const std::string& sHeld) { return asciiFolded(sHeld) == sAscii; };
    const auto same = std::find_if(names.begin(), names.end(), asciiSame);
    if (same != names.end())
        return std::count_if(same, names.end(), asciiSame) == 1 ? *same : sName;
    return names.size() == 1 ? names.front() : sName;
}

// The folder at sDir, an absolute path of an existing folder without "." or
// ".." names, with every name spelt as its parent holds it.
std::string heldFolder(Folders& folders, const std::string& sDir, int nDepth = 0)
{
    const auto it = folders.held.find(sDir);
    if (it != folders.held.end())
        return it->second;
    std::string sHeld = sDir;
    const std::size_t uSlash = sDir.rfind('/');
    if (sDir != "/" && uSlash != std::string::npos && nDepth < kMaxDepth) {
        const std::string sParent =
            heldFolder(folders, uSlash == 0 ? std::string("/") : sDir.substr(0, uSlash), nDepth + 1);
        sHeld = pathIn(sParent, heldName(folders.byHeld[sParent], sParent, sDir.substr(uSlash + 1)));
    }
    folders.held.emplace(sDir, sHeld);
    return sHeld;
}

// An absolute path whose names are all names: no empty, "." or ".." one.
bool isPlainPath(const std::string& sPath)
{
    if (sPath.size() < 2 || sPath[0] != '/')
        return false;
    for (std::size_t uStart = 1; uStart <= sPath.size();) {
        std::size_t uEnd = sPath.find('/', uStart);
        if (uEnd == std::string::npos)
            uEnd = sPath.size();
        const std::size_t uSize = uEnd - uStart;
        if (uSize == 0 || (sPath[uStart] == '.' && (uSize == 1 || (uSize == 2 && sPath[uStart + 1] == '.'))))
            return false;
        uStart = uEnd + 1;
    }
    return true;
}

} // namespace

DriveSpelling::DriveSpelling() : m_bOuter(t_pScope == nullptr)
{
    if (m_bOuter) {
        t_pScope = new Folders;
        t_pScope->pListings = std::make_unique<FolderListings::Scope>();
    }
}

DriveSpelling::~DriveSpelling()
{
    if (m_bOuter) {
        delete t_pScope;
        t_pScope = nullptr;
    }
}

std::size_t DriveSpelling::listingsMade()
{
    return t_nListings;
}

std::size_t DriveSpelling::probesMade()
{
    return t_nProbes;
}

bool DriveSpelling::find(const FileName& existing, WString& sHeld)
{
    const std::string sPath = existing.getSystemPath(false);
    if (!isPlainPath(sPath))
        return false;
    Folders own;
    Folders& folders = t_pScope ? *t_pScope : own;
    const std::size_t uSlash = sPath.rfind('/');
    const std::string sDir = heldFolder(folders, uSlash == 0 ? std::string("/") : sPath.substr(0, uSlash));
    const std::string sFile = pathIn(sDir, heldName(folders.byHeld[sDir], sDir, sPath.substr(uSlash + 1)));
    if (sFile == sPath)
        return false;
    sHeld = FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sFile.c_str()));
    return !sHeld.empty();
}
