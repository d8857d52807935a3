#pragma once
// Replaces an audio file by a new one without ever leaving it half-written.
//
// The new contents go into a file of a unique name in the same folder (so
// the final rename stays on one file system and is atomic). Every write is
// checked, the new file is flushed to the disk and closed with its result
// checked, it takes the original's permission bits (and owner, when the
// process may give it), and only then is it renamed over the original. Any
// failure before the rename, or dropping the object without commit(),
// removes the new file: the original stays byte-identical.
//
// While a ReplaceBatch is open, commit() hands the closed new file to it
// instead: the batch flushes many new files at once and renames them
// afterwards, and a file whose replacement waits there is settled before it
// is rewritten.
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
    // when the source holds fewer bytes.
    [[nodiscard]] bool copyFrom(int nSourceFd, std::uint64_t uOffset, std::uint64_t uCount);
    // Flushes and closes the new file, gives it the original's mode and
    // renames it over the original. After a failure the new file is gone
    // and the original untouched. With a batch open the flush and the rename
    // wait in the batch, which reports their outcome.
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
    bool fail(const char* pWhat, int nErrno);
    bool fail(const std::string& sWhat);

    std::string m_sTarget;
    std::string m_sTemp;
    std::string m_sError;
    int m_nFd = -1;
    struct stat m_original {};
    bool m_bCommitted = false;
};
