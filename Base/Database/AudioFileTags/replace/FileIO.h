#pragma once
// Whole reads and writes on a file descriptor: they go on after partial
// transfers and interruptions, so a short count only ever means an error (or,
// reading, the end of the file).
//
// Every write refused for lack of space (ENOSPC, EDQUOT) is counted, here and
// wherever a writer notes one: a caller that holds finished new files back
// (a batch of replacements) learns that the drive ran full while it held them
// and can free the space before it tries again.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fileio {

// The file system type of FUSE drives (statfs f_type, linux/magic.h).
inline constexpr long kFuseMagic = 0x65735546;

// At the descriptor's position. False with errno set on failure.
bool writeAll(int nFd, const void* pData, std::size_t uSize);
// At an offset; the descriptor's position stays.
bool pwriteAll(int nFd, const void* pData, std::size_t uSize, off_t nAt);
// Up to uSize bytes at an offset; uRead tells how many (fewer at the end).
bool preadAll(int nFd, void* pData, std::size_t uSize, off_t nAt, std::size_t& uRead);

// A digest of n bytes, by which bytes read again are told from those noted.
std::size_t digestOf(const void* p, std::size_t n) noexcept;

// Counts a failed write (or creation, flush, close) whose errno tells that the
// drive had no room left; any other errno is ignored.
void noteWriteError(int nErrno) noexcept;
// How many writes were refused for lack of space in this process so far.
std::uint64_t spaceRefusals() noexcept;

// Whether two states are of the same file, unchanged between them: device,
// inode, size, modification and change times (to the nanosecond).
bool sameFileState(const struct stat& a, const struct stat& b) noexcept;
// Same size, modification and change time (nanoseconds), whatever the inode.
bool sameSizeAndTimes(const struct stat& a, const struct stat& b) noexcept;
// The folder of a path: "." for a bare name, "/" for an entry of the root.
std::string folderOf(const std::string& sPath);

// Whether the folder at sPath lies on a drive served through FUSE (its state
// is left in st; false when it is no folder or cannot be looked at). Such a driver
// may give each spelling of a name a node of its own (exfat-fuse, fusefat,
// where names fold), each with its own cached state and pages: a file edited
// through one spelling keeps showing its old bytes, and for a while its old
// size, through another. The kernel's own drivers of folding drives find
// every spelling's one inode, and share its pages.
bool folderOnFuseDrive(const std::string& sPath, struct stat& st) noexcept;

// The state of the file at sPath, once a FUSE driver was asked for it again
// (the kernel may have cached an older one for a while); elsewhere this is
// stat.
// False with errno set, as stat.
bool freshStateOf(const std::string& sPath, struct stat& st) noexcept;

// How an open of a file on a FUSE drive reads it. There the file's state is
// asked of the driver and its cached pages are dropped, so that what is read
// through the descriptor is what the drive holds, even when another spelling
// of the name was written meanwhile. Elsewhere both are the same.
enum class DriveRead {
    // At every open: the last look at a file before a write counts on it.
    eEveryOpen,
    // The pages at every open, the state not: the caller has just asked the
    // driver for it (freshStateOf).
    ePagesOnly,
    // At the first open of the file in a track's conversion; later opens of
    // the same node, in the state that open found, read what it left cached
    // (an edit made meanwhile through another spelling is then found by the
    // last look, which reads from the drive).
    eOncePerConversion,
};

// Opens an audio file, which must be a regular file, without ever waiting on
// it: a named pipe at the path would hold a plain open until some program
// writes to it, and no signal ends that wait. nFlags: O_RDONLY or O_RDWR.
// The descriptor, with the file's state in `st`; -1 with the cause in sError
// ("cannot open the file (...)", or what stands at the path instead).
int openRegularFile(const std::string& sPath, int nFlags, struct stat& st, std::string& sError,
                    DriveRead eRead = DriveRead::eEveryOpen);

// A track's conversion begins (its tag read) or ends (its write): the next
// open made with DriveRead::eOncePerConversion reads from the drive.
void conversionBoundary() noexcept;
// What stands at a path that is not a regular file, for a cause line: "a
// folder", "a named pipe (FIFO)" and so on.
const char* kindOfNonRegular(mode_t uMode) noexcept;

} // namespace fileio
