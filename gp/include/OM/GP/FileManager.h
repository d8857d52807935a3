#pragma once
// Operations on named files and directories. Each reports success as a bool
// and nothing else: no operation throws, logs or retries.

#include "OM/GP/FileName.h"

#include <sys/stat.h>

#include <boost/date_time/posix_time/ptime.hpp>

#include <cstdint>

namespace OM {
namespace GP {

struct FileAttributes {
    enum eFlags : std::uint32_t {
        eUserMayNotRead = 0x01,
        // A name beginning with '.': Linux's nearest thing to the invisible flag.
        eInvisible = 0x02,
        eUserMayNotSeeInside = 0x04,
        eUserIsOwner = 0x10,
    };

    // Creation is the file system's birth time; one that keeps none gives the
    // modification time instead.
    boost::posix_time::ptime creation;
    boost::posix_time::ptime modification;
    boost::posix_time::ptime access;
    // Space on disk in KiB, rounded to the nearest; never less than the
    // content's own size, so that it bounds what can be read from the file.
    std::uint64_t uSizeKB = 0;
    std::uint32_t uFlags = 0;
};

// What one stat() tells of a file: its size as FileAttributes gives it and
// its modification time to the nanosecond.
struct FileStatus {
    std::uint64_t uSizeKB = 0;
    std::int64_t nModifiedSeconds = 0;   // POSIX seconds
    std::int32_t nModifiedNanoseconds = 0;
};

class FileManager {
public:
    FileManager() = delete;

    // Something that is not a directory exists at the name (a symbolic link
    // is followed), or a directory that the name calls a file.
    static bool existsFile(const FileName& name);
    // The name's volume + dir (the folder of a file name) is an existing
    // directory. False for the empty name.
    static bool existsDir(const FileName& name);
    // The same two checks, telling in nError why the answer is false: the
    // errno of the look that failed (ENOENT when nothing stands at the name,
    // EACCES when a folder on the way may not be entered), or EISDIR or
    // ENOTDIR when something of the other kind stands there. 0 when true.
    static bool existsFile(const FileName& name, int& nError);
    static bool existsDir(const FileName& name, int& nError);
    // True when something exists at the file name already (left untouched),
    // or a new empty file was made in its existing folder. Needs a name of
    // kind file that carries a type.
    static bool createFile(const FileName& name);
    // True when the name's volume + dir exists already as a directory or was
    // made in its existing parent; parents are never made.
    static bool createDir(const FileName& name);
    // Deletes the object at the name; a symbolic link is removed, never
    // followed. A directory must be empty.
    static bool deleteFile(const FileName& name);
    static bool removeDir(const FileName& name);
    // Gives the object at `from`, in its own folder, `to`'s name body and
    // extension; `to`'s volume and folder are not looked at (it may be a bare
    // name). Fails rather than replace an object that has the new name.
    static bool renameFileTo(const FileName& from, const FileName& to);
    // Copies the file `from`, with its permissions and times, into the
    // folder of `to` under `to`'s name body and extension. An existing
    // destination is replaced unless bFailIfExists; it is replaced whole or
    // not at all (the copy is written beside it and renamed over it).
    static bool copyFileTo(const FileName& from, const FileName& to, bool bFailIfExists);
    // The object (a symbolic link followed) exists and could be examined.
    static bool getFileAttributes(const FileName& name, FileAttributes& attributes);
    // The object (a symbolic link followed) exists and could be examined,
    // with one question to the disk. With bAsFound, a file that existsFile
    // found since the last DiskLookupScope::refresh() is answered without
    // asking again, from what existsFile saw then. A question to the disk
    // drops what was kept of the file, as it may have changed since (by a
    // write of this process too), so a later bAsFound asks the disk again.
    static bool getFileStatus(const FileName& name, FileStatus& status, bool bAsFound);
    // The status getFileStatus gives for a file in the state st describes
    // (a writer's own fstat() of the file it wrote).
    static FileStatus statusOf(const struct stat& st);
    // The directory "Music" in the user's home directory from the password
    // database; true when it exists (it is never created). The name is set
    // whenever the home directory is known.
    static bool getUserMusicDir(FileName& name);
    // The user's own folder for temporary items in the system's temporary
    // directory ($TMPDIR, else /tmp), made if missing and readable by nobody
    // else; false when the place is taken by anything that is not such a
    // folder of this user.
    static bool getTmpDir(FileName& name);
    // The system's temporary directory itself, shared by every user: only a
    // fresh folder of one's own (mkdtemp) belongs there.
    static bool getSharedTmpDir(FileName& name);
};

} // namespace GP
} // namespace OM
