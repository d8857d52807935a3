#include "Base/Database/Serialization/FileReplacement.h"

#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"

#include "SerializationTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

using SaxSerializationHelper::FileReplacement;

namespace {

std::vector<std::string> namesIn(const std::string& sDir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(sDir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool writeWhole(FileReplacement& replacement, const std::string& sText)
{
    return replacement.storage().write(sText.data(), sText.size()) == sText.size();
}

int s_nFolderFsyncError = 0;

int failingFolderFsync(int nFd)
{
    struct stat st;
    if (::fstat(nFd, &st) == 0 && S_ISDIR(st.st_mode) && s_nFolderFsyncError != 0) {
        errno = s_nFolderFsyncError;
        return -1;
    }
    return ::fsync(nFd);
}

int realSyncFs(int nFd)
{
    return ::syncfs(nFd);
}

int realRename(const char* pFrom, const char* pTo)
{
    return ::rename(pFrom, pTo);
}

} // namespace

// The new collection files that a killed run left beside the target go when
// the next one is made; a file of another user that only looks like one
// stays (the super-user would remove anything).
TEST(FileReplacement, RemovesOnlyThisUsersStaleNewFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the super-user may give a file to another user";
    omtest::TempDir dir;
    const std::string sTarget = dir.write("export.qdx", "old");
    dir.write(".export.qdx.0123abcd.tmp", "stale");
    const std::string sOther = dir.write(".export.qdx.89abcdef.tmp", "another user's");
    ASSERT_EQ(0, ::chown(sOther.c_str(), 12345, 12345));
    {
        FileReplacement replacement;
        ASSERT_TRUE(replacement.begin(omtest::typedFileName(sTarget)));
        ASSERT_TRUE(writeWhole(replacement, "new"));
        ASSERT_TRUE(replacement.commit());
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".export.qdx.89abcdef.tmp", "export.qdx"}));
    EXPECT_EQ(omtest::readFile(sTarget), "new");
    EXPECT_EQ(omtest::readFile(sOther), "another user's");
}

// The folder is flushed after the rename, and a flush the drive fails fails
// the commit, as it fails a track's replacement: the file is in place, but
// nobody can say it survives a power cut. A drive that cannot flush a folder
// at all writes its renames as it can.
TEST(FileReplacement, FailedFolderFlushFailsTheCommit)
{
    static const ReplaceBatch::SystemCalls calls = {&realSyncFs, &realRename, &failingFolderFsync};
    ReplaceBatch::setSystemCalls(&calls);
    for (const int nError : {0, EIO, EINVAL}) {
        SCOPED_TRACE(nError);
        s_nFolderFsyncError = nError;
        omtest::TempDir dir;
        const std::string sTarget = dir.file("export.qdx");
        FileReplacement replacement;
        ASSERT_TRUE(replacement.begin(omtest::typedFileName(sTarget)));
        ASSERT_TRUE(writeWhole(replacement, "new"));
        const bool bFails = nError == EIO;
        EXPECT_EQ(!bFails, replacement.commit());
        const std::string sCause = replacement.failureReason();
        EXPECT_EQ(bFails ? "cannot flush the folder of " + sTarget +
                               " (Input/output error): the new file may not survive a power cut"
                         : std::string(),
                  sCause);
        EXPECT_EQ(omtest::readFile(sTarget), "new");
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"export.qdx"}));
    }
    ReplaceBatch::setSystemCalls(nullptr);
}
