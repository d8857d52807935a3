#pragma once
// Replaces an audio file by a new one without ever leaving it half-written.
//
// The new contents go into a hidden file of a unique name in the same folder
// (".NAME.cvtmp-XXXXXX", so that the final rename stays on one file system
// and is atomic), locked (flock) for as long as it is this object's or a
// batch's: another run's clean-up removes only stale new files, which nobody
// holds locked (ReplaceFolders), and this one removes the target's stale new
// files before it makes its own (on a FUSE drive the replacement also holds
// a lock that every spelling of the folders meets: FoldedPathLock). Every
// write is checked, the new file takes the original's permission bits (and
// owner, when the process may give it),
// is flushed to the disk, and only then renamed over the original, which is
// looked at, read and renamed over only under the name the folder holds it
// by (ReplaceFolders::heldPath); the folder is flushed after the rename, so
// that a replacement reported done survives a power cut.
//
// A writer that reads the original to make the new file begins from the
// descriptor it read through: the replacement's baseline is that file's
// state, and the name must lead to that very file, unchanged, when the new
// file is begun and again just before the rename. A file that another
// program changed, replaced, renamed or deleted meanwhile (a second hard
// link or a move keeps the old file alive under another name) is left as it
// is, and only the file read is ever copied from. Any failure before the
// rename, or dropping the object without commit(), removes the new file
// (wherever its folder was moved meanwhile): the original stays
// byte-identical.
//
// While a ReplaceBatch is open, commit() hands the new file to it instead:
// the batch flushes many new files at once and renames them afterwards, and
// a file whose replacement waits there is settled before it is rewritten.
//
// On a drive whose times may not show a change (HeldBytes) the state alone
// cannot tell a file edited in place: the writer notes the bytes of the
// original that the new file does not take over (expectHeld) and copies
// those it takes over that are not the audio so that they are noted
// (copyHeldFrom), and the file at the name must still hold them all just
// before the rename. There the audio too is copied through memory and
// noted as copied, and every byte the new file is given is noted as written
// (WrittenBytes): the new file, flushed and opened anew past the page cache,
// must read back as written before it replaces the original, since such a
// drive's driver may drop or misplace a write and report success.
//
// The new file is written once, from its start to its end: write() and the
// copies append, and nothing else writes to it. A writer whose library edits
// a file in place makes its changes on a NewFileStream first.

#include "Base/Database/AudioFileTags/replace/FoldedPathLock.h"
#include "Base/Database/AudioFileTags/replace/HeldBytes.h"
#include "Base/Database/AudioFileTags/replace/WrittenBytes.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

class SafeFileReplace {
public:
    explicit SafeFileReplace(std::string sTargetPath);
    ~SafeFileReplace();
    SafeFileReplace(const SafeFileReplace&) = delete;
    SafeFileReplace& operator=(const SafeFileReplace&) = delete;

    // Whether the file may be rewritten: a regular file that has at least
    // one write permission bit and that this process may write. A file the
    // user marked read-only is refused even when the process could write it
    // anyway (the super-user).
    [[nodiscard]] static bool isWritableFile(const std::string& sPath, std::string* pError = nullptr);
    // The same for a file whose state the caller has just taken.
    [[nodiscard]] static bool isWritableFile(const std::string& sPath, const struct stat& st,
                                             std::string* pError = nullptr);
    // The part of the check the state tells alone: a regular file with a
    // write permission bit. Whether this process may write it is then for the
    // opening of the file to tell.
    [[nodiscard]] static bool mayBeRewritten(const struct stat& st) noexcept
    {
        return S_ISREG(st.st_mode) && (st.st_mode & 0222) != 0;
    }

    // Checks the target with isWritableFile and creates the new file, empty:
    // for new contents made without reading the original.
    [[nodiscard]] bool begin();
    // For new contents made from the original read through nSourceFd, a
    // descriptor of the file at the target's name: the file of nSourceFd,
    // as it is now, is the baseline. pRead, when given, is its state when it
    // was read (a file changed since is refused). The name must lead to the
    // file, unchanged; then the new file is created, empty.
    [[nodiscard]] bool begin(int nSourceFd, const struct stat* pRead = nullptr);
    // After begin(nSourceFd): the n bytes at p are the original's at uAt as
    // the writer read them, and are not copied into the new file. On a drive
    // whose times may not show a change the file at the name must still hold
    // them just before the rename; elsewhere nothing is noted.
    void expectHeld(std::uint64_t uAt, const void* p, std::size_t n);
    // Appends n bytes at the new file's position.
    [[nodiscard]] bool write(const void* pData, std::size_t n);
    // Appends uCount bytes of the original, open at nSourceFd, taken from
    // uOffset on, copied inside the kernel where it can (else in 1 MiB
    // blocks). Fails when the source holds fewer bytes, when it is not the
    // baseline's file, and when that file is no longer as the replacement
    // found it (changed in place since). On a drive whose times may not show
    // a change they are copied through memory and noted as copied, and the
    // file at the name must still hold them just before the rename.
    [[nodiscard]] bool copyFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount);
    // The same for bytes that are not the audio (other chunks, boxes or
    // tags).
    [[nodiscard]] bool copyHeldFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount);
    // expectHeld() for the uCount bytes of the original open at nSourceFd
    // from uOffset on, read from it where the drive needs them noted (else
    // nothing is read): bytes the new file was made from but does not take.
    [[nodiscard]] bool expectHeldFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount);
    // Gives the new file the original's mode, flushes and closes it and
    // renames it over the original, then flushes the folder. After a failure
    // before the rename the new file is gone and the original untouched;
    // only a failed flush of the folder comes after the rename. With a batch
    // open the flushes and the rename wait in the batch, which reports their
    // outcome.
    [[nodiscard]] bool commit();
    // Removes the new file; the original stays as it is. Also done by the
    // destructor when commit() did not succeed.
    void discard();

    // The file stays as it is: a writer that finds the file at sPath already
    // holding what it would write leaves it untouched. What the file holds
    // may not be on the drive yet (the write in place of a run killed before
    // its flush stays in the page cache), so it is done as a write in place
    // is: once the open batch's flush has put it there (the outcome comes
    // with the batch), or, without a batch, once it is flushed here; and
    // only when sPath then still leads to that file, unchanged (another
    // program's file put at the name holds nothing of the track). nFd: a
    // descriptor of the file, `state` its state, as the writer looked at it;
    // `held`: the bytes the writer compared with what it would write, which
    // the file must then still hold (on a drive whose times may not show a
    // change, HeldBytes::forDriveOf). False with sError when the flush or the
    // look fails.
    [[nodiscard]] static bool keepAsIs(int nFd, const std::string& sPath, const struct stat& state,
                                       std::string& sError, HeldBytes held = HeldBytes());
    // The same for a file whose tags were just written into it in place
    // (uBytes of them) through nFd, opened before the write; `before` is its
    // state before the write, and sPath must still lead to that file once
    // flushed. pTicket receives the batch's ticket when one is open.
    [[nodiscard]] static bool flushInPlace(int nFd, const std::string& sPath, const struct stat& before,
                                           std::uint64_t uBytes, std::string& sError,
                                           std::uint64_t* pTicket = nullptr);

    // Whether what the new file is given is read back before the rename.
    bool readsBack() const noexcept { return m_written.noting(); }
    const std::string& targetPath() const noexcept { return m_sTarget; }
    const std::string& tempPath() const noexcept { return m_sTemp; }
    // What went wrong, naming the file; empty while all went well.
    const std::string& error() const noexcept { return m_sError; }

private:
    // Creates the new file beside the target of the given state.
    bool createNewFile(const struct stat& target);
    // The source of copyFrom, once per descriptor: the original as it was
    // found.
    bool checkSource(int nSourceFd);
    bool copy(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount, bool bHeld);
    // Reads the bytes through memory, appending them when bAppend and
    // noting them as held when bHeld.
    bool throughMemory(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount, bool bAppend, bool bHeld);
    bool commitAlone();
    bool fail(const char* pWhat, int nErrno);
    bool fail(const std::string& sWhat);

    // Once begun, the path the folder holds the target under (a folder that
    // ignores letter case may hold the name in other letters).
    std::string m_sTarget;
    std::string m_sTemp;
    std::string m_sError;
    int m_nFd = -1;
    int m_nCheckedSource = -1;
    struct stat m_original {};
    // What the original must still hold, and what the new file must read
    // back, on a drive that needs it.
    HeldBytes m_held;
    WrittenBytes m_written;
    // On a FUSE drive, the lock every spelling of the new file's path meets.
    FoldedPathLock m_foldedLock;
    bool m_bCommitted = false;
};
