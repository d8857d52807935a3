#pragma once
// Replaces an audio file by a new one without ever leaving it half-written.
//
// The new contents go into a hidden file of a unique name in the same folder
// (".NAME.cvtmp-XXXXXX", so that the final rename stays on one file system
// and is atomic), locked (flock) for as long as it is this object's or a
// batch's: another run's clean-up removes only stale new files, which nobody
// holds locked (ReplaceFolders), and this one removes the target's stale new
// files before it makes its own. Every write is checked, the new file takes
// the original's permission bits (and owner, when the process may give it),
// is flushed to the disk, and only then renamed over the original, under the
// name the folder holds it by; the folder is flushed after the rename, so
// that a replacement reported done survives a power cut. Just before the
// rename the original is looked at again: one that another program changed,
// replaced, renamed or deleted meanwhile is left as it is. Any failure before
// the rename, or dropping the object without commit(), removes the new file:
// the original stays byte-identical.
//
// While a ReplaceBatch is open, commit() hands the new file to it instead:
// the batch flushes many new files at once and renames them afterwards, and
// a file whose replacement waits there is settled before it is rewritten.
//
// A writer that needs the new file by name (a library that opens paths
// itself) writes through tempPath() while this object keeps the file open;
// commit() flushes what reached the file by either road.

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

    // Checks the target with isWritableFile and creates the new file, empty.
    [[nodiscard]] bool begin();
    // The same with the target's state as the caller has just taken it, after
    // settling the open batch for it (ReplaceBatch::settleBefore).
    [[nodiscard]] bool begin(const struct stat& target);
    // Appends n bytes at the new file's position.
    [[nodiscard]] bool write(const void* pData, std::size_t n);
    // Appends uCount bytes of another open file, taken from uOffset on,
    // copied inside the kernel where it can (else in 1 MiB blocks). Fails
    // when the source holds fewer bytes, and when the source is the original
    // and no longer as the replacement found it (changed in place, or
    // replaced or deleted by another program since it was opened).
    [[nodiscard]] bool copyFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount);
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

    // Descriptor of the open new file (read and write), -1 when none.
    int fd() const noexcept { return m_nFd; }
    const std::string& targetPath() const noexcept { return m_sTarget; }
    const std::string& tempPath() const noexcept { return m_sTemp; }
    // What went wrong, naming the file; empty while all went well.
    const std::string& error() const noexcept { return m_sError; }

private:
    // Creates the new file beside the target of the given state.
    bool createNewFile(const struct stat& target);
    // The source of copyFrom, once per descriptor: the original as it was
    // found, or another file.
    bool checkSource(int nSourceFd);
    bool commitAlone();
    bool fail(const char* pWhat, int nErrno);
    bool fail(const std::string& sWhat);

    std::string m_sTarget;
    // The path the folder holds the target under, when its name is spelt
    // otherwise there (a folder that ignores letter case); else empty.
    std::string m_sHeld;
    std::string m_sTemp;
    std::string m_sError;
    int m_nFd = -1;
    int m_nCheckedSource = -1;
    struct stat m_original {};
    bool m_bCommitted = false;
};
