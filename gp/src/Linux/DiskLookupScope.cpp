#include "OM/GP/DiskLookupScope.h"

#include "Linux/DiskLookupCache.h"
#include "Linux/MountTable.h"
#include "OM/GP/FileState.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace OM {
namespace GP {

namespace {

// A library holds a few thousand folders at most; past this many the kept
// folders are dropped and gathered again rather than grown without end.
constexpr std::size_t kMaxKeptFolders = 16384;
// Files seen between two refreshes: one track's handful, or a crate's list.
constexpr std::size_t kMaxKnownFiles = 4096;

struct KnownFile {
    // What existsFile saw, until a question to the disk drops it.
    struct stat status;
    bool bHasStatus;
    // The status an lstat() gave, so it tells that the name is no symbolic
    // link as well.
    bool bNotLink;
    // The newest status this process knows of the file: the one above, or
    // one a later question to the disk or the writer of the file gave.
    struct stat latest;
    bool bHasLatest;
};

// One track's file is named to the system several times over (existence,
// size, stamps, the tag codecs); its conversion is kept rather than made
// again. A few slots, so that a crate's or a folder's name in between does
// not push the track's out.
constexpr std::size_t kKeptSystemPaths = 4;

} // namespace

namespace Linux {

struct ScopedPath {
    WString sColon;
    std::string sSystem;
    // The file kept under sSystem, found while the files kept were those of
    // uFilesRound: the track's several questions look it up once.
    KnownFile* pKnown = nullptr;
    std::uint64_t uFilesRound = 0;
};

} // namespace Linux

namespace {

using KnownFiles = std::unordered_map<std::string, KnownFile>;

struct LookupState {
    std::shared_ptr<const Linux::MountSnapshot> pMounts;
    std::unordered_map<std::string, std::string> folders;
    KnownFiles files;
    // The nodes of files dropped at a refresh, kept for the next track's
    // files: their paths keep their storage, and a track's files are kept
    // without allocating.
    std::vector<KnownFiles::node_type> spareFiles;
    // Counts the times `files` was emptied, so that a file an older round
    // kept is not taken for one kept now; starts at 1, which no path has.
    std::uint64_t uFilesRound = 1;
    std::array<Linux::ScopedPath, kKeptSystemPaths> systemPaths;
    std::size_t uNextSystemPath = 0;
};

thread_local LookupState* t_pState = nullptr;

void clearFiles()
{
    // First: whatever happens below, nothing kept from this round is used.
    ++t_pState->uFilesRound;
    KnownFiles& files = t_pState->files;
    std::vector<KnownFiles::node_type>& spare = t_pState->spareFiles;
    try {
        spare.reserve(spare.size() + files.size());
    } catch (const std::bad_alloc&) {
        files.clear();
        return;
    }
    while (!files.empty())
        spare.push_back(files.extract(files.begin()));
}

// The file kept under the path; null without a scope or when none is.
// pKept, when given, is the scope's conversion that gave the path: what is
// found is noted there for the next question.
KnownFile* knownEntry(const std::string& sPath, Linux::ScopedPath* pKept)
{
    if (!t_pState)
        return nullptr;
    if (pKept && pKept->pKnown && pKept->uFilesRound == t_pState->uFilesRound)
        return pKept->pKnown;
    const auto it = t_pState->files.find(sPath);
    if (it == t_pState->files.end())
        return nullptr;
    if (pKept) {
        pKept->pKnown = &it->second;
        pKept->uFilesRound = t_pState->uFilesRound;
    }
    return &it->second;
}

} // namespace

DiskLookupScope::DiskLookupScope() : m_bOuter(t_pState == nullptr)
{
    if (!m_bOuter)
        return;
    auto pState = std::make_unique<LookupState>();
    pState->pMounts = Linux::polledMounts();
    t_pState = pState.release();
}

DiskLookupScope::~DiskLookupScope()
{
    if (!m_bOuter)
        return;
    delete t_pState;
    t_pState = nullptr;
}

void DiskLookupScope::refresh()
{
    if (!t_pState)
        return;
    clearFiles();
    auto pNow = Linux::recentlyPolledMounts();
    if (pNow == t_pState->pMounts)
        return;
    t_pState->pMounts = std::move(pNow);
    t_pState->folders.clear();
    for (Linux::ScopedPath& kept : t_pState->systemPaths)
        kept.sColon.clear();
}

namespace Linux {

bool realPath(const std::string& sPath, std::string& sOut)
{
    char* p = ::realpath(sPath.c_str(), nullptr);
    if (!p)
        return false;
    sOut = p;
    std::free(p);
    return true;
}

const std::shared_ptr<const MountSnapshot>* scopedMounts()
{
    return t_pState ? &t_pState->pMounts : nullptr;
}

bool lookupScopeOpen()
{
    return t_pState != nullptr;
}

namespace {

// Folders above one resolved on the way to it; deeper ones take realpath().
constexpr int kMaxParentSteps = 64;

bool resolveKept(const std::string& sFolder, std::string& sOut, int nDepth);

// realpath() of a folder by way of its parent's, kept: a folder whose name
// is no symbolic link is its resolved parent and its name, which one lstat()
// tells, where realpath() reads every component of the path again (one new
// folder per track of a library sorted by album). False when that does not
// apply or the folder is not found: the caller then takes realpath().
bool resolveBelowParent(const std::string& sFolder, std::string& sOut, int nDepth)
{
    const std::size_t uSlash = sFolder.rfind('/');
    if (nDepth >= kMaxParentSteps || uSlash == std::string::npos || uSlash == 0 || uSlash + 1 == sFolder.size())
        return false;
    const char* pName = sFolder.c_str() + uSlash + 1;
    if (std::strcmp(pName, ".") == 0 || std::strcmp(pName, "..") == 0)
        return false;
    std::string sParent;
    if (!resolveKept(sFolder.substr(0, uSlash), sParent, nDepth + 1))
        return false;
    sOut = sParent;
    if (sOut.size() != 1)
        sOut += '/';
    sOut += pName;
    struct stat status;
    return stateOf(sOut.c_str(), status, false) && !S_ISLNK(status.st_mode);
}

bool resolveKept(const std::string& sFolder, std::string& sOut, int nDepth)
{
    auto& folders = t_pState->folders;
    const auto it = folders.find(sFolder);
    if (it != folders.end()) {
        sOut = it->second;
        return true;
    }
    if (!resolveBelowParent(sFolder, sOut, nDepth) && !Linux::realPath(sFolder, sOut))
        return false;
    if (folders.size() >= kMaxKeptFolders)
        folders.clear();
    folders.emplace(sFolder, sOut);
    return true;
}

} // namespace

bool resolveFolder(const std::string& sFolder, std::string& sOut)
{
    if (!t_pState)
        return Linux::realPath(sFolder, sOut);
    return resolveKept(sFolder, sOut, 0);
}

bool knownFile(const std::string& sPath, ScopedPath* pKept)
{
    return knownEntry(sPath, pKept) != nullptr;
}

void rememberFile(const std::string& sPath, const struct stat& status, bool bNotLink, ScopedPath* pKept)
{
    if (!t_pState)
        return;
    if (t_pState->files.size() >= kMaxKnownFiles)
        clearFiles();
    KnownFile* pKnownFile = nullptr;
    auto& spare = t_pState->spareFiles;
    if (spare.empty()) {
        pKnownFile = &t_pState->files[sPath];
    } else {
        KnownFiles::node_type node = std::move(spare.back());
        spare.pop_back();
        node.key() = sPath;
        auto inserted = t_pState->files.insert(std::move(node));
        // Known already: the node goes back.
        if (!inserted.inserted)
            spare.push_back(std::move(inserted.node));
        pKnownFile = &inserted.position->second;
    }
    KnownFile& known = *pKnownFile;
    known = KnownFile{status, true, bNotLink, status, true};
    if (pKept) {
        pKept->pKnown = &known;
        pKept->uFilesRound = t_pState->uFilesRound;
    }
}

bool knownNotLink(const std::string& sPath, struct stat& status)
{
    const KnownFile* pKnown = knownEntry(sPath, nullptr);
    if (!pKnown || !pKnown->bHasStatus || !pKnown->bNotLink)
        return false;
    status = pKnown->status;
    return true;
}

void rememberAskedStatus(const std::string& sPath, const struct stat& status, ScopedPath* pKept)
{
    // Only for a file found: one that is not yet stays for existsFile to
    // find and keep what it saw.
    KnownFile* pKnown = knownEntry(sPath, pKept);
    if (!pKnown || S_ISDIR(status.st_mode))
        return;
    pKnown->latest = status;
    pKnown->bHasLatest = true;
}

bool knownFileStatus(const std::string& sPath, struct stat& status, ScopedPath* pKept)
{
    const KnownFile* pKnown = knownEntry(sPath, pKept);
    if (!pKnown || !pKnown->bHasStatus)
        return false;
    status = pKnown->status;
    return true;
}

bool latestFileStatus(const std::string& sPath, struct stat& status)
{
    const KnownFile* pKnown = knownEntry(sPath, nullptr);
    if (!pKnown || !pKnown->bHasLatest)
        return false;
    status = pKnown->latest;
    return true;
}

void forgetFileStatus(const std::string& sPath, ScopedPath* pKept)
{
    if (KnownFile* pKnown = knownEntry(sPath, pKept)) {
        pKnown->bHasStatus = false;
        pKnown->bHasLatest = false;
    }
}

ScopedPath* scopedPath(const WChar* pColon, std::size_t uLength)
{
    if (!t_pState)
        return nullptr;
    // Newest first: a track's questions follow its name's conversion, and
    // the names of one library are much of a length.
    for (std::size_t i = 1; i <= kKeptSystemPaths; ++i) {
        ScopedPath& kept =
            t_pState->systemPaths[(t_pState->uNextSystemPath + kKeptSystemPaths - i) % kKeptSystemPaths];
        if (!kept.sColon.empty() && sameUnits(kept.sColon, pColon, uLength))
            return &kept;
    }
    ScopedPath& slot = t_pState->systemPaths[t_pState->uNextSystemPath];
    t_pState->uNextSystemPath = (t_pState->uNextSystemPath + 1) % kKeptSystemPaths;
    // The slot answers for no name until both texts are whole again.
    slot.sColon.clear();
    slot.pKnown = nullptr;
    slot.uFilesRound = 0;
    t_pState->pMounts->toSystemPath(pColon, uLength, slot.sSystem);
    slot.sColon.assign(pColon, uLength);
    return &slot;
}

const std::string& systemPathOf(const ScopedPath& kept)
{
    return kept.sSystem;
}

bool scopedSystemPath(const WChar* pColon, std::size_t uLength, std::string& sOut)
{
    const ScopedPath* pKept = scopedPath(pColon, uLength);
    if (!pKept)
        return false;
    sOut = pKept->sSystem;
    return true;
}

void forgetFiles()
{
    if (t_pState)
        clearFiles();
}

void forgetFolder(const std::string& sFolder)
{
    if (t_pState)
        t_pState->folders.erase(sFolder);
}

} // namespace Linux

bool DiskLookupScope::keptFileStatus(const std::string& sPath, struct stat& status)
{
    return Linux::latestFileStatus(sPath, status);
}

void DiskLookupScope::noteFileChanged(dev_t uDevice, ino_t uInode, const struct stat* pNow)
{
    if (!t_pState)
        return;
    // Every name the file was found under: a link or a second spelling of
    // the path leads to the same file.
    // A name whose status was dropped may hold another file by now: it
    // stays for the disk to answer.
    for (auto& entry : t_pState->files) {
        KnownFile& known = entry.second;
        if (!known.bHasLatest || known.latest.st_dev != uDevice || known.latest.st_ino != uInode)
            continue;
        if (pNow && pNow->st_dev == uDevice && pNow->st_ino == uInode) {
            known.status = *pNow;
            known.bHasStatus = true;
            known.latest = *pNow;
            known.bHasLatest = true;
        } else {
            known.bHasStatus = false;
            known.bHasLatest = false;
        }
    }
}

} // namespace GP
} // namespace OM
