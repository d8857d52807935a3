#pragma once
// Replacements of audio files made durable in batches.
//
// Flushing every new file on its own costs a journal commit each (about a
// millisecond on a local disk, far more on a USB stick). While a batch is
// open, SafeFileReplace::commit() therefore hands its new file over instead
// of flushing and renaming it: written, closed and given the original's mode,
// it waits here, still locked against other runs' clean-up. complete() makes
// all waiting files durable with one syncfs per file system, then renames
// each over its original, in the order they came. A replacement is reported
// done only once its rename is on the drive too: after one more flush, or,
// when the batch was merely full, after the flush the next completion makes
// anyway (a flush costs the same whatever it carries). Until its replacement
// is on the drive every original stays as it was; a replacement whose flush
// or rename fails is removed, its original untouched, and reported failed.
//
// A file whose tags were written into it in place (no new file) joins the
// batch too: the same flush puts its write on the drive, and it is reported
// done only once that flush succeeded. Such a write needs nothing done after
// its flush: a full batch of them alone (a later conversion, which finds room
// for its tags in every file) is flushed on a thread of its own while the
// next tracks are converted, and reported by the next completion.
//
// Just before each rename the original is looked at again: a file that
// another program replaced, changed, renamed or deleted while its new file
// waited is left as that program left it (a deleted file is not made again),
// and its replacement is reported failed. So is a file written in place or
// left as it is whose name, once flushed, no longer leads to it (another
// program's file put there meanwhile), or, left as it is, that changed (on a
// drive whose times may not show a change: whose bytes the writer compared
// differ).
//
// syncfs reports the write-back errors of a file system only since Linux 5.8;
// on an older kernel no batch opens and every replacement is flushed alone.
//
// One batch at a time, used under the process-wide tag lock like the writers.
// The flush thread only flushes file systems; it touches nothing else.

#include "Base/Database/AudioFileTags/replace/FoldedPathLock.h"
#include "Base/Database/AudioFileTags/replace/HeldBytes.h"
#include "Base/Database/AudioFileTags/replace/WrittenBytes.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ReplaceBatch {
public:
    struct Outcome {
        std::uint64_t uTicket = 0;
        bool bDone = false;
        // The original's path, as the writer named it.
        std::string sPath;
        // What went wrong, naming the file; empty when done.
        std::string sError;
        // Of a failure only: the state of the file as the write found it
        // (the original as its replacement found it, a file written in place
        // as it was before the write), and whether no file is at sPath any
        // more (another program deleted or renamed it).
        struct stat original {};
        bool bGone = false;
    };
    using Listener = std::function<void(const std::vector<Outcome>&)>;

    // The system calls of every replacement (batched or not) that can fail
    // it, replaceable by tests. pFsync flushes a new file and, after a
    // replacement alone, its folder.
    struct SystemCalls {
        int (*pSyncFs)(int nFd);
        int (*pRename)(const char* pFrom, const char* pTo);
        int (*pFsync)(int nFd);
    };

    // A new file handed over by SafeFileReplace::commit().
    struct NewFile {
        // Its open descriptor, written, given its mode and still open; the
        // batch may keep a duplicate of it for the flush.
        int nFd = -1;
        // A descriptor of its own that holds the new file's lock; the batch
        // closes it once the file is renamed or removed.
        int nLockFd = -1;
        std::string sTemp;
        std::string sTarget;
        // The new file's state as the caller has just taken it from nFd, or
        // null (the descriptor is asked).
        const struct stat* pWritten = nullptr;
        // What the original must still hold just before the rename.
        HeldBytes held;
        // What the new file must read back just before the rename.
        WrittenBytes written;
        // On a FUSE drive, the lock of the new file's path that every
        // spelling meets; given up once the file is renamed or removed.
        FoldedPathLock foldedLock;
    };

    // A flush costs tens of milliseconds on a USB stick whatever it carries:
    // batches are as large as the wait for a track's line allows (a track's
    // line may wait for the batch after its own). Each waiting file holds a
    // descriptor (its lock), well within the 1024 a process gets by default;
    // a process allowed fewer completes its batch when they run out. The
    // bytes bound the dirty data and the work a failed flush throws away.
    static constexpr std::size_t kDefaultMaxFiles = 512;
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

    // Completes the open batch when anything waits in it (a new file, a file
    // written in place, or a rename to confirm). The tag layer calls
    // this before it writes to the console itself (the MP4 atom trace, an
    // error line): the lines of the tracks whose files wait are printed when
    // their batch completes, and the tag layer's text must come after them.
    static void settleAll();

    // Takes a new file over from SafeFileReplace, `original` being the state
    // of the file it replaces as the replacement found it. Returns the
    // replacement's ticket.
    std::uint64_t add(NewFile newFile, const struct stat& original);
    // Takes over a file at sPath whose tags were just written into it in
    // place, uBytes of them, `before` being its state before the write. nFd
    // is its descriptor, still open, opened before the write: the batch may
    // keep a duplicate of it for the flush, which then reports the write's
    // errors. The write is done once the batch's next flush of its file
    // system has succeeded and sPath still leads to the file written.
    // Returns its ticket.
    std::uint64_t addWrittenInPlace(int nFd, std::string sPath, const struct stat& before, std::uint64_t uBytes);
    // The same for a file at sPath left as it is, in the state `kept`: done
    // once the flush has succeeded and sPath still leads to that file,
    // unchanged, holding what `held` noted.
    std::uint64_t addKept(int nFd, std::string sPath, const struct stat& kept, HeldBytes held = HeldBytes());
    // Takes back the replacement of a ticket just handed out (its new file
    // could not be closed) and removes its new file; for a file written in
    // place, only its wait for the flush.
    void withdraw(std::uint64_t uTicket);

    // Whether the drive of device number uDrive may keep a file's times still
    // while it changes (HeldBytes::timesMayHideChange), asked of the drive
    // once while the batch holds a descriptor on it: that descriptor keeps
    // the drive mounted, so no other drive takes its number meanwhile. False
    // (bMayHide untouched) when the batch holds none.
    bool timesMayHideChangeOn(dev_t uDrive, bool& bMayHide);

    // Tickets handed out so far; the next replacement gets this number.
    std::uint64_t issued() const noexcept { return m_uNextTicket; }
    // The state of the new file of a replacement that waits here, as taken
    // when it was handed over: what its target shows once renamed (the
    // rename keeps size and modification time). False when the ticket waits
    // no more or its state could not be taken.
    bool newFileState(std::uint64_t uTicket, struct stat& st) const noexcept;
    // Replacements and files written in place that wait for the flush.
    std::size_t waiting() const noexcept { return m_vecPending.size(); }
    bool full() const noexcept;

    // Flushes, renames and reports everything waiting, and what the
    // completion before left to confirm. The renames are flushed once more
    // and reported unless bConfirm is false (a full batch in a run that goes
    // on): then the next completion's flush confirms them. With bConfirm
    // false, a batch of files written in place alone is flushed on a thread
    // of its own, and the next completion reports it. The outcomes come in
    // the order of their tickets.
    void complete(bool bConfirm = true);

    // How a look at a file learns its state on a FUSE drive.
    enum class Look {
        // Asked of the driver: the last look before a write counts on the
        // file.
        eDriver,
        // As the kernel holds it: a look made right after an open that asked
        // the driver, with the last look still to come.
        eKernel,
    };
    // Whether sTarget still leads to the file of `original`, unchanged; else
    // sError says what became of it, naming sTarget.
    [[nodiscard]] static bool stillAt(const std::string& sTarget, const struct stat& original, std::string& sError,
                                      Look eLook = Look::eDriver);
    // Whether the file at sTarget, of `original`, still holds what `held`
    // noted; else sError says why, naming sTarget. Called right after
    // stillAt(), whose look asked a FUSE driver for the file's state: the
    // open drops the file's cached pages without asking again.
    [[nodiscard]] static bool holdsStill(const std::string& sTarget, const struct stat& original,
                                         const HeldBytes& held, std::string& sError);
    // Whether sTarget still leads to the file of `file` (its device and
    // inode), whatever was written into it since; else sError says what
    // became of it, naming sTarget.
    [[nodiscard]] static bool stillLeadsTo(const std::string& sTarget, const struct stat& file, std::string& sError);
    // Renames sTemp, the new file open at nTempFd, over the file at sTarget
    // only when sTarget still shows the file of `original`, holding what
    // pHeld (when given) noted, and sTemp reads back what pWritten (when
    // given) noted; any other way the new file is removed and sError says
    // why, naming sTarget.
    [[nodiscard]] static bool renameOver(const std::string& sTemp, int nTempFd, const std::string& sTarget,
                                         const struct stat& original, std::string& sError,
                                         const HeldBytes* pHeld = nullptr, const WrittenBytes* pWritten = nullptr);
    // Flushes the folder of sPath, so that a rename in it is on the drive.
    // A folder the drive cannot flush (a file system without that operation)
    // counts as flushed.
    [[nodiscard]] static bool flushFolderOf(const std::string& sPath, std::string& sError);

    static const SystemCalls& systemCalls() noexcept;
    // For tests: the system calls of every replacement; null restores the
    // real ones.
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

    struct Pending;
    // A flush of files written in place on a thread of its own.
    struct Flight;

    void forgetOriginal(dev_t uDev, ino_t uIno);
    // Keeps a descriptor for the file system of nFd's file, a duplicate of
    // nFd, unless one is kept already.
    void keepSyncFd(dev_t uFileSystem, int nFd);

    // A replacement renamed whose rename waits for a flush.
    struct Renamed {
        std::uint64_t uTicket;
        std::string sTarget;
        dev_t uFileSystem;
        struct stat original;
    };
    // syncfs on every file system a descriptor is kept for, or only on those
    // with renames to confirm; the file systems that failed, with errno.
    std::vector<std::pair<dev_t, int>> flush(bool bRenamedOnly);
    // Reports every rename waiting for confirmation: done, unless the flush
    // of its file system failed.
    void confirmRenamed(const std::vector<std::pair<dev_t, int>>& failed, std::vector<Outcome>& outcomes);
    // The outcome of a file written in place whose file system's flush ended
    // with nFlushErr (0: done).
    static Outcome writtenInPlace(Pending& file, int nFlushErr);
    // Hands what waits, files written in place alone, to a flush on a thread
    // of its own; false when no thread could be started.
    bool takeOff();
    // Waits for the flush in flight, if any, and adds its outcomes.
    void land(std::vector<Outcome>& outcomes);
    // Tells the listener, in the order of the tickets.
    void report(std::vector<Outcome>& outcomes);

    struct Pending {
        std::uint64_t uTicket;
        // Empty for a file written in place.
        std::string sTemp;
        std::string sTarget;
        int nLockFd;
        dev_t uFileSystem;
        struct stat original;
        // The new file's state when handed over; bWritten false when it
        // could not be taken, and for a file written in place.
        struct stat written;
        bool bWritten;
        // A file left as it is: `original` must still be its state.
        bool bKept;
        // What the original (or the file left as it is) must still hold.
        HeldBytes held;
        // What the new file must read back.
        WrittenBytes writtenBytes;
        // What NewFile::foldedLock held.
        FoldedPathLock foldedLock;
    };

    Listener m_listener;
    std::size_t m_uMaxFiles;
    std::uint64_t m_uMaxBytes;
    std::uint64_t m_uBytes = 0;
    std::uint64_t m_uNextTicket = 0;
    std::vector<Pending> m_vecPending;
    std::vector<Renamed> m_vecRenamed;
    // How many waiting replacements each original has: every track's write
    // asks whether its file waits here, and a batch holds hundreds.
    std::unordered_map<FileKey, std::size_t, FileKeyHash> m_mapWaitingOriginals;
    // One descriptor per file system, opened before the first of its new
    // files was written, so that its syncfs sees every later write-back error;
    // kept until every rename on it is confirmed.
    std::vector<std::pair<dev_t, int>> m_vecSyncFds;
    // What timesMayHideChangeOn() learnt of the drives m_vecSyncFds holds;
    // forgotten with those descriptors.
    std::vector<std::pair<dev_t, bool>> m_vecDriveKinds;
    // The flush in flight, with the files it carries and descriptors of its
    // own (the files written meanwhile get new ones): null when none.
    std::unique_ptr<Flight> m_pFlight;
};
