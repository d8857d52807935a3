#include "Base/Database/AudioFileTags/replace/FolderListings.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> sorted(const FolderListings::Shared& pListing)
{
    std::vector<std::string> names = pListing->names;
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A folder's names, without "." and "..", and a folder that cannot be
// opened: listed, but with no names.
TEST(FolderListings, ListsTheNamesOfAFolder)
{
    omtest::TempDir dir;
    dir.write("a.mp3", "");
    dir.write(".a.mp3.cvtmp-Ab3xYz", "");
    dir.write("sub/b.mp3", "");
    const FolderListings::Shared pListing = FolderListings::of(dir.path());
    ASSERT_TRUE(pListing);
    EXPECT_TRUE(pListing->bOpened);
    EXPECT_EQ(sorted(pListing), (std::vector<std::string>{".a.mp3.cvtmp-Ab3xYz", "a.mp3", "sub"}));
    const FolderListings::Shared pGone = FolderListings::of(dir.file("gone"));
    ASSERT_TRUE(pGone);
    EXPECT_FALSE(pGone->bOpened);
    EXPECT_TRUE(pGone->names.empty());
    EXPECT_LT(pListing->uGeneration, pGone->uGeneration);
}

// Without a scope every call lists the folder; nothing is kept, so nothing
// is newer than what a caller holds.
TEST(FolderListings, WithoutAScopeEachCallListsAfresh)
{
    omtest::TempDir dir;
    dir.write("a.mp3", "");
    const std::uint64_t uMade = FolderListings::made();
    bool bMade = false;
    const FolderListings::Shared pFirst = FolderListings::of(dir.path(), &bMade);
    EXPECT_TRUE(bMade);
    dir.write("b.mp3", "");
    const FolderListings::Shared pSecond = FolderListings::of(dir.path(), &bMade);
    EXPECT_TRUE(bMade);
    EXPECT_EQ(sorted(pSecond), (std::vector<std::string>{"a.mp3", "b.mp3"}));
    EXPECT_FALSE(FolderListings::newer(dir.path(), pFirst->uGeneration));
    EXPECT_EQ(FolderListings::made() - uMade, 2u);
}

// In a scope a folder is listed once, whoever asks; a relist replaces the
// kept listing, and whoever holds an older one learns of the newer one.
// Nested scopes share the outermost one's listings, which go with it.
TEST(FolderListings, AScopeKeepsEachFolderUntilItsLastScopeCloses)
{
    omtest::TempDir dir;
    dir.write("a.mp3", "");
    const std::uint64_t uMade = FolderListings::made();
    FolderListings::Shared pFirst;
    {
        FolderListings::Scope run;
        bool bMade = false;
        pFirst = FolderListings::of(dir.path(), &bMade);
        EXPECT_TRUE(bMade);
        dir.write("b.mp3", "");
        EXPECT_EQ(FolderListings::of(dir.path(), &bMade), pFirst);
        EXPECT_FALSE(bMade);
        EXPECT_FALSE(FolderListings::newer(dir.path(), pFirst->uGeneration));
        {
            FolderListings::Scope nested;
            EXPECT_EQ(FolderListings::of(dir.path(), &bMade), pFirst);
            EXPECT_FALSE(bMade);
            // A listing made for one caller alone is kept by no one.
            const FolderListings::Shared pOwn = FolderListings::afresh(dir.path());
            EXPECT_EQ(sorted(pOwn), (std::vector<std::string>{"a.mp3", "b.mp3"}));
            EXPECT_EQ(FolderListings::of(dir.path()), pFirst);
        }
        // The nested scope took nothing with it.
        EXPECT_EQ(FolderListings::of(dir.path(), &bMade), pFirst);
        EXPECT_FALSE(bMade);

        const FolderListings::Shared pRelisted = FolderListings::relist(dir.path());
        EXPECT_EQ(sorted(pRelisted), (std::vector<std::string>{"a.mp3", "b.mp3"}));
        EXPECT_EQ(FolderListings::newer(dir.path(), pFirst->uGeneration), pRelisted);
        EXPECT_FALSE(FolderListings::newer(dir.path(), pRelisted->uGeneration));
        EXPECT_EQ(FolderListings::of(dir.path()), pRelisted);
        // Another folder is listed apart.
        EXPECT_FALSE(FolderListings::newer(dir.file("x"), 0));
        EXPECT_FALSE(FolderListings::of(dir.file("x"))->bOpened);
        EXPECT_TRUE(FolderListings::newer(dir.file("x"), 0));
    }
    // first, relist, own, missing folder
    EXPECT_EQ(FolderListings::made() - uMade, 4u);
    // The listings went with the last scope.
    EXPECT_FALSE(FolderListings::newer(dir.path(), 0));
    dir.write("c.mp3", "");
    FolderListings::Scope next;
    bool bMade = false;
    EXPECT_EQ(sorted(FolderListings::of(dir.path(), &bMade)), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
    EXPECT_TRUE(bMade);
}

// A scope opened in one thread keeps what another thread lists (the writers
// of tags work in other threads than the one that read the database).
TEST(FolderListings, ScopesAndListingsAreSharedByThreads)
{
    omtest::TempDir dir;
    dir.write("a.mp3", "");
    FolderListings::Scope run;
    const std::uint64_t uMade = FolderListings::made();
    std::vector<FolderListings::Shared> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, &dir, i] { seen[i] = FolderListings::of(dir.path()); });
    for (std::thread& thread : threads)
        thread.join();
    const FolderListings::Shared pKept = FolderListings::of(dir.path());
    EXPECT_EQ(sorted(pKept), (std::vector<std::string>{"a.mp3"}));
    // Threads that asked at once may each have listed; one listing is kept.
    EXPECT_LE(FolderListings::made() - uMade, seen.size());
    for (const FolderListings::Shared& pSeen : seen)
        EXPECT_LE(pSeen->uGeneration, pKept->uGeneration);
    bool bMade = true;
    EXPECT_EQ(FolderListings::of(dir.path(), &bMade), pKept);
    EXPECT_FALSE(bMade);
}
