#include "OM/GP/DiskLookupScope.h"

#include "Linux/DiskLookupCache.h"
#include "Linux/MountTable.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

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

struct SystemPath {
    WString sColon;
    std::string sSystem;
};

struct LookupState {
    std::shared_ptr<const Linux::MountSnapshot> pMounts;
    std::unordered_map<std::string, std::string> folders;
    std::unordered_map<std::string, KnownFile> files;
    std::array<SystemPath, kKeptSystemPaths> systemPaths;
    std::size_t uNextSystemPath = 0;
};

thread_local LookupState* t_pState = nullptr;

// The file kept under the path; null without a scope or when none is.
KnownFile* knownEntry(const std::string& sPath)
{
    if (!t_pState)
        return nullptr;
    const auto it = t_pState->files.find(sPath);
    return it == t_pState->files.end() ? nullptr : &it->second;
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
    t_pState->files.clear();
    auto pNow = Linux::recentlyPolledMounts();
    if (pNow == t_pState->pMounts)
        return;
    t_pState->pMounts = std::move(pNow);
    t_pState->folders.clear();
    for (SystemPath& kept : t_pState->systemPaths)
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

bool resolveFolder(const std::string& sFolder, std::string& sOut)
{
    if (!t_pState)
        return Linux::realPath(sFolder, sOut);
    auto& folders = t_pState->folders;
    const auto it = folders.find(sFolder);
    if (it != folders.end()) {
        sOut = it->second;
        return true;
    }
    if (!Linux::realPath(sFolder, sOut))
        return false;
    if (folders.size() >= kMaxKeptFolders)
        folders.clear();
    folders.emplace(sFolder, sOut);
    return true;
}

bool knownFile(const std::string& sPath)
{
    return t_pState && t_pState->files.count(sPath) != 0;
}

void rememberFile(const std::string& sPath, const struct stat& status, bool bNotLink)
{
    if (!t_pState)
        return;
    if (t_pState->files.size() >= kMaxKnownFiles)
        t_pState->files.clear();
    t_pState->files[sPath] = KnownFile{status, true, bNotLink, status, true};
}

bool knownNotLink(const std::string& sPath, struct stat& status)
{
    const KnownFile* pKnown = knownEntry(sPath);
    if (!pKnown || !pKnown->bHasStatus || !pKnown->bNotLink)
        return false;
    status = pKnown->status;
    return true;
}

void rememberAskedStatus(const std::string& sPath, const struct stat& status)
{
    // Only for a file found: one that is not yet stays for existsFile to
    // find and keep what it saw.
    KnownFile* pKnown = knownEntry(sPath);
    if (!pKnown || S_ISDIR(status.st_mode))
        return;
    pKnown->latest = status;
    pKnown->bHasLatest = true;
}

bool knownFileStatus(const std::string& sPath, struct stat& status)
{
    const KnownFile* pKnown = knownEntry(sPath);
    if (!pKnown || !pKnown->bHasStatus)
        return false;
    status = pKnown->status;
    return true;
}

bool latestFileStatus(const std::string& sPath, struct stat& status)
{
    const KnownFile* pKnown = knownEntry(sPath);
    if (!pKnown || !pKnown->bHasLatest)
        return false;
    status = pKnown->latest;
    return true;
}

void forgetFileStatus(const std::string& sPath)
{
    if (KnownFile* pKnown = knownEntry(sPath)) {
        pKnown->bHasStatus = false;
        pKnown->bHasLatest = false;
    }
}

bool scopedSystemPath(const WChar* pColon, std::size_t uLength, std::string& sOut)
{
    if (!t_pState)
        return false;
    // Newest first: a track's questions follow its name's conversion, and
    // the names of one library are much of a length.
    for (std::size_t i = 1; i <= kKeptSystemPaths; ++i) {
        const SystemPath& kept =
            t_pState->systemPaths[(t_pState->uNextSystemPath + kKeptSystemPaths - i) % kKeptSystemPaths];
        if (!kept.sColon.empty() && sameUnits(kept.sColon, pColon, uLength)) {
            sOut = kept.sSystem;
            return true;
        }
    }
    sOut = t_pState->pMounts->toSystemPath(pColon, uLength);
    SystemPath& slot = t_pState->systemPaths[t_pState->uNextSystemPath];
    t_pState->uNextSystemPath = (t_pState->uNextSystemPath + 1) % kKeptSystemPaths;
    slot.sColon.assign(pColon, uLength);
    slot.sSystem = sOut;
    return true;
}

void forgetFiles()
{
    if (t_pState)
        t_pState->files.clear();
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
