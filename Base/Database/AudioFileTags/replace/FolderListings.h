#pragma once
// The names a folder holds, listed once per converter's run for everyone who
// needs them: the spelling of the paths a database names (where the drive's
// names fold) and the replacement of tracks (the stale new files an earlier
// run left, the names as the folder holds them). On a drive served through
// FUSE each listing costs a round trip per request to a user-space driver.
//
// While a scope is open (in any thread: the run's own, or a worker writing
// tags) a folder's listing is kept by the path it was listed through, and
// each user builds its own tables from it. Without a scope every call lists
// afresh and keeps nothing. A user that misses a name lists the folder again
// (relist): the newer listing replaces the kept one, and every user that
// built its tables from an older one sees that through newer() and builds
// them again.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FolderListings {
public:
    struct Listing {
        // Whether the folder could be opened: if not, names is empty.
        bool bOpened = false;
        // Later listings have greater numbers.
        std::uint64_t uGeneration = 0;
        // Without "." and "..", in the order the drive gave them.
        std::vector<std::string> names;
    };
    using Shared = std::shared_ptr<const Listing>;

    // Listings are kept while any scope is open; nested scopes count.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // The folder's kept listing, or one made now (kept while a scope is
    // open). *pMade tells whether it was made now.
    static Shared of(const std::string& sDir, bool* pMade = nullptr);
    // A listing made now, which replaces the kept one while a scope is open.
    static Shared relist(const std::string& sDir);
    // The kept listing when it is newer than uGeneration; else null.
    static Shared newer(const std::string& sDir, std::uint64_t uGeneration);
    // A listing made now and kept by no one.
    static Shared afresh(const std::string& sDir);

    // Listings made so far (each reached the drive).
    static std::uint64_t made() noexcept;
};
