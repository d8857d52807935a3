/*
 * Lists the names of a folder and, while at least one Scope is open in any thread, keeps the
 * latest listing made of each path in one table guarded by a mutex. of() hands out the kept
 * listing or makes one and keeps it. relist() makes a new listing, and a holder of an older one
 * finds it through newer() by comparing generation numbers. Closing the last scope empties the
 * table, and afresh() never touches it.
 */
#include "Base/Database/AudioFileTags/replace/FolderListings.h"

#include <dirent.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

struct Kept {
    std::mutex mutex;
    std::size_t nScopes = 0;
    std::unordered_map<std::string, FolderListings::Shared> byFolder;
};

Kept& kept()
{
    // Allocated once and never deleted, so the table outlives every static object that might still
    // open or close a scope while the program ends.
    static Kept* pKept = new Kept;
    return *pKept;
}

std::atomic<std::uint64_t> s_uMade{0};
std::atomic<std::uint64_t> s_uGeneration{0};

std::shared_ptr<FolderListings::Listing> list(const std::string& sDir)
{
    auto pListing = std::make_shared<FolderListings::Listing>();
    ++s_uMade;
    // The number is taken before the folder is read, so a listing begun later always has the
    // greater generation, whichever thread finishes first.
    pListing->uGeneration = ++s_uGeneration;
    DIR* pDir = ::opendir(sDir.c_str());
    // A folder that cannot be opened still yields a listing with no names; it counts as made and
    // can be kept like any other.
    if (!pDir)
        return pListing;
    pListing->bOpened = true;
    while (const dirent* pEntry = ::readdir(pDir)) {
        const char* pName = pEntry->d_name;
        if (std::strcmp(pName, ".") != 0 && std::strcmp(pName, "..") != 0)
            pListing->names.emplace_back(pName);
    }
    ::closedir(pDir);
    return pListing;
}

// Keeps the listing while a scope is open, unless a newer one came first
// (made by another thread meanwhile); the one kept.
FolderListings::Shared keep(const std::string& sDir, FolderListings::Shared pListing)
{
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.nScopes == 0)
        return pListing;
    FolderListings::Shared& slot = k.byFolder[sDir];
    // A newer listing from another thread wins. For example, if generation 7 is kept and this one
    // is 5, the caller gets 7 and its own is dropped.
    if (!slot || slot->uGeneration < pListing->uGeneration)
        slot = std::move(pListing);
    return slot;
}

FolderListings::Shared keptOf(const std::string& sDir)
{
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    const auto it = k.byFolder.find(sDir);
    return it == k.byFolder.end() ? nullptr : it->second;
}

} // namespace

FolderListings::Scope::Scope()
{
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    ++k.nScopes;
}

FolderListings::Scope::~Scope()
{
    Kept& k = kept();
    // Declared before the lock so that the swapped-out listings are destroyed only after the mutex
    // is released.
    std::unordered_map<std::string, Shared> gone;
    std::lock_guard<std::mutex> lock(k.mutex);
    if (--k.nScopes == 0)
        gone.swap(k.byFolder);
}

FolderListings::Shared FolderListings::of(const std::string& sDir, bool* pMade)
{
    if (pMade)
        *pMade = false;
    if (Shared pKept = keptOf(sDir))
        return pKept;
    if (pMade)
        *pMade = true;
    // Another thread may keep a listing between keptOf and keep; keep then returns whichever of
    // the two is newer.
    return keep(sDir, list(sDir));
}

FolderListings::Shared FolderListings::relist(const std::string& sDir)
{
    return keep(sDir, list(sDir));
}

FolderListings::Shared FolderListings::newer(const std::string& sDir, std::uint64_t uGeneration)
{
    Shared pKept = keptOf(sDir);
    return pKept && pKept->uGeneration > uGeneration ? pKept : nullptr;
}

FolderListings::Shared FolderListings::afresh(const std::string& sDir)
{
    return list(sDir);
}

std::uint64_t FolderListings::made() noexcept
{
    return s_uMade;
}
