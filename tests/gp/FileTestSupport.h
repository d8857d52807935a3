#pragma once
// Helpers of the file-storage, file-manager and directory-search tests.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "OM/GP/FileName.h"
#include "OM/GP/FileTypeManager.h"
#include "TempDir.h"

namespace omtest {

// The file name of a system path, parsed as the library parses any path.
inline OM::GP::FileName nameOf(const std::string& path)
{
    return OM::GP::FileName(
        OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(path.c_str())));
}

// A file name typed by its extension, as a caller does for a file it is
// about to make (parsing alone types only what exists on disk).
inline OM::GP::FileName typedNameOf(const std::string& path)
{
    OM::GP::FileName name = nameOf(path);
    OM::GP::FileTypeManager::determineType(name);
    return name;
}

// The file types (typing by extension) are registered for every test.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OM::GP::FileTypeManager::init()); }

    static bool exists(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }
    static bool isDir(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    TempDir tmp;
};

} // namespace omtest
