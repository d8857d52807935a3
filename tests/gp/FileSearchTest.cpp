#include "OM/GP/FileSearch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "RunInChild.h"

using OM::GP::FileName;
using OM::GP::FileSearch;
using OM::GP::FileTypeHandle;
using OM::GP::FileTypeManager;
using omtest::nameOf;

namespace {

class FileSearchTest : public omtest::FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        //  root/
        //    a.wav  b.mp3  .hidden.wav  empty/  pipe.wav (a FIFO)
        //    sub/  c.wav  .git/x.wav  deeper/d.wav  deeper/e.aif
        tmp.write("a.wav", "");
        tmp.write("b.mp3", "");
        tmp.write(".hidden.wav", "");
        tmp.write("sub/c.wav", "");
        tmp.write("sub/.git/x.wav", "");
        tmp.write("sub/deeper/d.wav", "");
        tmp.write("sub/deeper/e.aif", "");
        ASSERT_EQ(::mkdir(tmp.file("empty").c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(tmp.file("pipe.wav").c_str(), 0600), 0);
    }

    // The entries found, as paths below the root ("sub/c.wav", "sub/" for a
    // folder), with their depths.
    std::vector<std::string> find(FileTypeHandle type, unsigned options, std::vector<int>* depths = nullptr)
    {
        std::vector<std::string> found;
        FileSearch search(type, nameOf(tmp.path()), options);
        FileName entry;
        int depth = -1;
        const std::string root = tmp.path() + "/";
        while (search.findNext(entry, &depth) && found.size() < 10000) {
            std::string path = entry.getSystemPath(false);
            EXPECT_EQ(path.rfind(root, 0), 0u) << path;
            found.push_back(path.substr(root.size()));
            if (depths)
                depths->push_back(depth);
        }
        return found;
    }

    static FileTypeHandle std(FileTypeManager::eStdFileType type) { return FileTypeManager::getStdType(type); }
};

using Paths = std::vector<std::string>;

TEST_F(FileSearchTest, TypesAndOptions)
{
    const struct {
        const char* what;
        FileTypeManager::eStdFileType type;
        unsigned options;
        Paths expected;
    } cases[] = {
        {"every entry of the start directory", FileTypeManager::eUnknown, 0,
         {"a.wav", "b.mp3", "empty/", "sub/"}},
        {"every entry, each folder followed by its contents", FileTypeManager::eUnknown, FileSearch::eDescend,
         {"a.wav", "b.mp3", "empty/", "sub/", "sub/c.wav", "sub/deeper/", "sub/deeper/d.wav",
          "sub/deeper/e.aif"}},
        {"folders only", FileTypeManager::eDirectory, FileSearch::eDescend, {"empty/", "sub/", "sub/deeper/"}},
        {"one type only", FileTypeManager::eWAV, FileSearch::eDescend, {"a.wav", "sub/c.wav", "sub/deeper/d.wav"}},
        {"one type, start directory only", FileTypeManager::eWAV, 0, {"a.wav"}},
        {"a type nothing has", FileTypeManager::eMIDI, FileSearch::eDescend, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find(std(c.type), c.options), c.expected) << c.what;
}

TEST_F(FileSearchTest, DepthOfEachEntry)
{
    std::vector<int> depths;
    find(std(FileTypeManager::eUnknown), FileSearch::eDescend, &depths);
    // a.wav b.mp3 empty/ sub/ sub/c.wav sub/deeper/ and its two files; the
    // call that moves back up from sub/deeper/ leaves the depth alone.
    EXPECT_EQ(depths, (std::vector<int>{0, 0, 0, 0, 1, 1, 2, 2}));
}

TEST_F(FileSearchTest, AStartThatIsNoDirectoryYieldsNothing)
{
    FileName entry;
    FileSearch missing(std(FileTypeManager::eUnknown), nameOf(tmp.file("missing") + "/"), 1);
    EXPECT_FALSE(missing.findNext(entry));
    FileSearch file(std(FileTypeManager::eUnknown), nameOf(tmp.file("a.wav")), 1);
    EXPECT_FALSE(file.findNext(entry));
    FileSearch none(std(FileTypeManager::eUnknown), FileName(), 1);
    EXPECT_FALSE(none.findNext(entry));
    // Exhausted stays exhausted.
    EXPECT_FALSE(none.findNext(entry));
}

TEST_F(FileSearchTest, LinksTakePartOnlyWhenFollowed)
{
    ASSERT_EQ(::symlink("a.wav", tmp.file("sub/link.wav").c_str()), 0);
    ASSERT_EQ(::symlink("deeper", tmp.file("sub/linkdir").c_str()), 0);
    ASSERT_EQ(::symlink("nothing.wav", tmp.file("sub/dangling.wav").c_str()), 0);

    EXPECT_EQ(find(std(FileTypeManager::eWAV), FileSearch::eDescend),
              (Paths{"a.wav", "sub/c.wav", "sub/deeper/d.wav"}));

    // Followed, a link to a file is found as the file it leads to; a link
    // to a folder is listed and descended into; a dangling one is skipped.
    tmp.write("sub/a.wav", "");
    const Paths found = find(std(FileTypeManager::eWAV), FileSearch::eDescend | FileSearch::eFollowAliases);
    EXPECT_EQ(found, (Paths{"a.wav", "sub/a.wav", "sub/c.wav", "sub/deeper/d.wav", "sub/a.wav",
                            "sub/linkdir/d.wav"}));
}

// A link back to a folder that is being listed would send the search round in
// circles until the level arrays ran out.
TEST_F(FileSearchTest, ALinkToAParentDoesNotLoop)
{
    ASSERT_EQ(::symlink("..", tmp.file("sub/deeper/up").c_str()), 0);
    ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.file("sub/root").c_str()), 0);
    ASSERT_EQ(::symlink(".", tmp.file("self").c_str()), 0);

    const Paths found = find(std(FileTypeManager::eUnknown), FileSearch::eDescend | FileSearch::eFollowAliases);
    EXPECT_EQ(found, (Paths{"a.wav", "b.mp3", "empty/", "self/", "sub/", "sub/c.wav", "sub/deeper/",
                            "sub/deeper/d.wav", "sub/deeper/e.aif", "sub/deeper/up/", "sub/root/"}));
}

// Folders nested deeper than the search keeps levels for: it lists down to
// its last level and comes back up cleanly.
TEST_F(FileSearchTest, NestingDeeperThanTheLevelsStopsCleanly)
{
    std::string path = tmp.path();
    for (int i = 0; i < FileSearch::kMaxLevels + 20; ++i) {
        path += "/d";
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    tmp.write("z.wav", "");

    FileSearch search(std(FileTypeManager::eUnknown), nameOf(tmp.path() + "/d"), FileSearch::eDescend);
    FileName entry;
    int depth = -1, deepest = -1, count = 0;
    while (search.findNext(entry, &depth)) {
        ++count;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(count, FileSearch::kMaxLevels);
    EXPECT_EQ(deepest, FileSearch::kMaxLevels - 1);
}

TEST_F(FileSearchTest, FoldersTheUserMayNotEnterAreLeftOut)
{
    ASSERT_EQ(::chmod(tmp.file("sub").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const omtest::ChildResult r = omtest::runWithoutPrivileges([&]() -> std::string {
        const Paths found = find(std(FileTypeManager::eUnknown), FileSearch::eDescend);
        const Paths expected{"a.wav", "b.mp3", "empty/"};
        return found == expected ? "" : "found " + ::testing::PrintToString(found);
    });
    EXPECT_EQ(r.exitCode, 0) << r.stdErr;
}

// Each folder the search would list but may not is told, with the cause;
// the start folder too. A search that does not descend tells of none below.
TEST_F(FileSearchTest, FoldersThatCannotBeListedAreTold)
{
    ASSERT_EQ(::chmod(tmp.file("sub/deeper").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tmp.file("empty").c_str(), 0), 0);
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    const omtest::ChildResult r = omtest::runWithoutPrivileges([&]() -> std::string {
        const auto told = [&](const std::string& start, unsigned options) {
            std::vector<std::string> unlisted;
            FileSearch search(std(FileTypeManager::eUnknown), nameOf(start), options);
            search.onUnlisted([&](const std::string& sPath, int nError) {
                unlisted.push_back(sPath + (nError == EACCES ? " EACCES" : " errno " + std::to_string(nError)));
            });
            FileName entry;
            while (search.findNext(entry))
                ;
            return unlisted;
        };
        const Paths descending = told(tmp.path(), FileSearch::eDescend);
        const Paths expected{tmp.file("empty") + " EACCES", tmp.file("sub/deeper") + " EACCES"};
        if (descending != expected)
            return "descending, told " + ::testing::PrintToString(descending);
        const Paths flat = told(tmp.path(), 0);
        if (!flat.empty())
            return "not descending, told " + ::testing::PrintToString(flat);
        const Paths start = told(tmp.file("empty"), FileSearch::eDescend);
        if (start != Paths{tmp.file("empty") + "/ EACCES"})
            return "the start folder, told " + ::testing::PrintToString(start);
        return "";
    });
    EXPECT_EQ(r.exitCode, 0) << r.stdErr;
}

// A start folder the user may list but not enter gives names whose entries
// cannot be looked at: it is told as a folder that cannot be listed, and
// yields nothing.
TEST_F(FileSearchTest, AStartFolderListedButNotEnteredIsTold)
{
    // Others may list it, not enter it.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0744), 0);
    const omtest::ChildResult r = omtest::runWithoutPrivileges([&]() -> std::string {
        for (const unsigned options : {0u, static_cast<unsigned>(FileSearch::eDescend)}) {
            std::vector<std::string> told;
            FileSearch search(std(FileTypeManager::eUnknown), nameOf(tmp.path()), options);
            search.onUnlisted([&](const std::string& sPath, int nError) {
                told.push_back(sPath + (nError == EACCES ? " EACCES" : " errno " + std::to_string(nError)));
            });
            FileName entry;
            Paths found;
            while (search.findNext(entry) && found.size() < 100)
                found.push_back(entry.getSystemPath(false));
            if (!found.empty())
                return "found " + ::testing::PrintToString(found);
            if (told != Paths{tmp.path() + "/ EACCES"})
                return "told " + ::testing::PrintToString(told);
        }
        return "";
    });
    ::chmod(tmp.path().c_str(), 0755);
    EXPECT_EQ(r.exitCode, 0) << r.stdErr;
}

TEST_F(FileSearchTest, NamesOutsideAsciiAndWithColons)
{
    tmp.write("sub/deeper/Caf\xC3\xA9: Mix \xF0\x9F\x8E\xB5.wav", "");
    const Paths found = find(std(FileTypeManager::eWAV), FileSearch::eDescend);
    EXPECT_EQ(found, (Paths{"a.wav", "sub/c.wav", "sub/deeper/Caf\xC3\xA9: Mix \xF0\x9F\x8E\xB5.wav",
                            "sub/deeper/d.wav"}));
}

} // namespace
