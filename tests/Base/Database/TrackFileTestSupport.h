#pragma once
// What the track file and tag tests share: the services a track with a file
// needs (platform library, file types, primary keys, the track statics) and
// tracks named by system paths.

#include "Base/Database/ContentEntry.h"
#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"
#include "Base/Utils/RefCount.h"
#include "Base/Utils/SmartPtr.h"
#include "Base/Utils/ZendrixFileTypes.h"

#include "TrackServicesScope.h"

#include "OM/GP/FileName.h"
#include "OM/GP/Types.h"

#include <LibraryScope.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

namespace trackfiletest {

// Sets the file's modification time, leaving its access time alone.
inline void setFileModified(const std::string& sPath, std::time_t seconds, long nNanoseconds)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = nNanoseconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, sPath.c_str(), times, 0), 0) << std::strerror(errno);
}

// Whether the file at sPath is still the one `was` describes, untouched:
// the same inode, modification and change times (a write that replaces a
// file, or writes into it, moves one of them).
inline bool untouchedSince(const std::string& sPath, const struct stat& was)
{
    struct stat now {};
    return ::stat(sPath.c_str(), &now) == 0 && now.st_ino == was.st_ino &&
           now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
           now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
}

class TrackFileTestBase : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pLibrary = std::make_unique<omtest::LibraryScope>();
        ZendrixFileTypes::staticInit();
        s_pServices = std::make_unique<entrytest::TrackServicesScope>();
    }
    static void TearDownTestSuite()
    {
        s_pServices.reset();
        ZendrixFileTypes::staticDeinit();
        s_pLibrary.reset();
    }
    void TearDown() override { RefCount::processDelete(false); }

    // The colon path of an absolute system path.
    static OM::GP::FileName colonName(const std::string& sSystemPath)
    {
        return OM::GP::FileName(
            OM::GP::FileName::POSIX2HFSPath(reinterpret_cast<const unsigned char*>(sSystemPath.c_str())));
    }

    // A track without application or collection, with its file name set the
    // way the converter sets it.
    static SmartPtr<ContentEntryTrack> newTrack(const std::string& sSystemPath)
    {
        const OM::GP::FileName name = colonName(sSystemPath);
        SmartPtr<ContentEntryTrack> track(static_cast<ContentEntryTrack*>(
            ContentEntry::createInternal(nullptr, eContentEntryTypeTrack, nullptr, name)));
        if (track)
            track->setFileName(name, OM::GP::WString());
        return track;
    }

    static inline std::unique_ptr<omtest::LibraryScope> s_pLibrary;
    static inline std::unique_ptr<entrytest::TrackServicesScope> s_pServices;
};

} // namespace trackfiletest
