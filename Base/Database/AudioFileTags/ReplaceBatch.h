#pragma once
// Replacements of audio files made durable in batches.
//
// Flushing every new file on its own costs a journal commit each (about a
// millisecond on a local disk, far more on a USB stick). While a batch is
// open, SafeFileReplace::commit() therefore hands its new file over instead
// of flushing and renaming it: written, closed and given the original's mode,
// it waits here. complete() makes all waiting files durable with one syncfs
// per file system and only then renames each over its original, in the order
// they came. Until its replacement is on the drive every original stays as it
// was; a replacement whose flush or rename fails is removed, its original
// untouched, and reported failed.
//
// syncfs reports the write-back errors of a file system only since Linux 5.8;
// on an older kernel no batch opens and every replacement is flushed alone.
//
// One batch at a time, used under the process-wide tag lock like the writers.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ReplaceBatch {
public:
    struct Outcome {
        std::uint64_t uTicket = 0;
        bool bDone = false;
        // What went wrong, naming the file; empty when done.
        std::string sError;
    };
    using Listener = std::function<void(const std::vector<Outcome>&)>;

    // The system calls that can fail the batch, replaceable by tests.
    struct SystemCalls {
        int (*pSyncFs)(int nFd);
        int (*pRename)(const char* pFrom, const char* pTo);
    };

    // A flush costs tens of milliseconds on a USB stick whatever it carries:
    // batches are as large as the wait for a track's line allows. The bytes
    // bound the dirty data and the work a failed flush throws away.
    static constexpr std::size_t kDefaultMaxFiles = 256;
    static constexpr std::uint64_t kDefaultMaxBytes = 64u << 20;

    // Opens the batch; `listener` learns the outcome of every replacement
    // handed over, batch by batch. Inactive (see isOpen) when another batch is
    // open or the kernel cannot report a failed syncfs.
    explicit ReplaceBatch(Listener listener, std::size_t uMaxFiles = kDefaultMaxFiles,
                          std::uint64_t uMaxBytes = kDefaultMaxBytes);
    // Completes what waits and closes the batch.
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // The open batch, or null.
    static ReplaceBatch* active() noexcept;
    bool isOpen() const noexcept { return active() == this; }

    // Completes the open batch first when the file of `st` (an original) has
    // a replacement waiting in it, so that nobody reads or writes the file
    // that is about to be replaced. True when it did.
    static bool settleBefore(const struct stat& st);

    // Completes the open batch when anything waits in it. The tag layer calls
    // this before it writes to the console itself (the MP4 atom trace, an
    // error line): the lines of the tracks whose files wait are printed when
    // their batch completes, and the tag layer's text must come after them.
    static void settleAll();

    // Takes a new file over from SafeFileReplace: nFd is its open descriptor,
    // already written and given its mode; the batch may keep a duplicate of
    // it for the flush. pWritten, when given, is the new file's state as the
    // caller has just taken it from nFd; else the descriptor is asked.
    // Returns the replacement's ticket.
    std::uint64_t add(int nFd, std::string sTemp, std::string sTarget, const struct stat& original,
                      const struct stat* pWritten = nullptr);
    // Takes back the replacement of a ticket just handed out (its new file
    // could not be closed) and removes its new file.
    void withdraw(std::uint64_t uTicket);

    // Tickets handed out so far; the next replacement gets this number.
    std::uint64_t issued() const noexcept { return m_uNextTicket; }
    // The state of the new file of a replacement that waits here, as taken
    // when it was handed over: what its target shows once renamed (the
    // rename keeps size and modification time). False when the ticket waits
    // no more or its state could not be taken.
    bool newFileState(std::uint64_t uTicket, struct stat& st) const noexcept;
    std::size_t waiting() const noexcept { return m_vecPending.size(); }
    bool full() const noexcept;

    // Flushes, renames and reports everything waiting.
    void complete();

    // For tests: the system calls of every batch; null restores the real ones.
    static void setSystemCalls(const SystemCalls* pCalls) noexcept;

private:
    // An original by its device and inode.
    struct FileKey {
        dev_t uDev;
        ino_t uIno;
        bool operator==(const FileKey& o) const noexcept { return uDev == o.uDev && uIno == o.uIno; }
    };
    struct FileKeyHash {
        std::size_t operator()(const FileKey& k) const noexcept
        {
            return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(k.uIno) * 0x9E3779B97F4A7C15ull ^
                                              static_cast<std::uint64_t>(k.uDev));
        }
    };

    void forgetOriginal(dev_t uDev, ino_t uIno);

    struct Pending {
        std::uint64_t uTicket;
        std::string sTemp;
        std::string sTarget;
        dev_t uFileSystem;
        dev_t uOriginalDev;
        ino_t uOriginalIno;
        // The new file's state when handed over; bWritten false when it
        // could not be taken.
        struct stat written;
        bool bWritten;
    };

    Listener m_listener;
    std::size_t m_uMaxFiles;
    std::uint64_t m_uMaxBytes;
    std::uint64_t m_uBytes = 0;
    std::uint64_t m_uNextTicket = 0;
    std::vector<Pending> m_vecPending;
    // How many waiting replacements each original has: every track's write
    // asks whether its file waits here, and a batch holds hundreds.
    std::unordered_map<FileKey, std::size_t, FileKeyHash> m_mapWaitingOriginals;
    // One descriptor per file system, opened before the first of its new
    // files was written, so that its syncfs sees every later write-back error.
    std::vector<std::pair<dev_t, int>> m_vecSyncFds;
};
