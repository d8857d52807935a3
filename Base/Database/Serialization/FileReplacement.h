#pragma once
// Writes a file whole or not at all: the bytes go into a new hidden file in
// the target's folder, which replaces the target by a rename only after every
// write, the flush to disk and the close have succeeded. Until then, and on
// any failure, an existing target keeps its bytes and the new file is removed.
//
// The new file is locked as this process's own until it is renamed or
// removed (TempOwnership): the new files that runs ended by kill -9 or a
// power cut left beside the same target are removed before another is made,
// and those of runs still writing are left alone.

#include "OM/GP/FileName.h"
#include "OM/GP/FileStorage.h"

#include <string>

namespace SaxSerializationHelper {

class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // Abandons a replacement that was begun and not committed.
    ~FileReplacement();

    // Removes the unowned new files beside the target, then makes the new
    // file beside the target and opens the storage on it. The
    // target must be a file name of kind file that carries a type, as for
    // any file the storage makes, and its folder must exist. An existing
    // target (a symbolic link is followed) must be a regular file; the new
    // file takes over its permission bits and, where allowed, its owner.
    [[nodiscard]] bool begin(const OM::GP::FileName& target);
    // The storage of the new file; closed unless begin succeeded.
    OM::GP::FileStorage& storage() { return m_storage; }
    // Flushes and syncs the new file, closes it, renames it over the target
    // and flushes the folder. True only when all of that worked and no write
    // to the storage failed before; a failure before the rename removes the
    // new file. After a rename whose folder could not be flushed (the new
    // file may not survive a power cut) the file stays; failureReason says
    // why in either case.
    [[nodiscard]] bool commit();
    // Closes and removes the new file; the target stays as it was.
    void abandon();
    // A write to the storage failed with the error: commit() will fail, and
    // failureReason() tells why unless an earlier failure did.
    void noteWriteError(int nErrno);
    // Why begin() or commit() failed, or what noteWriteError() noted: the
    // step and the file, with the system's error where there is one
    // ("cannot write the new file for /x/a.qdx (No space left on device)");
    // empty while nothing failed. Kept until the next begin().
    const std::string& failureReason() const { return m_sError; }

private:
    void releaseLock();
    // Notes the first failure's reason; false, for the caller's result.
    bool fail(const std::string& sWhat);
    bool fail(const char* pWhat, int nErrno);

    OM::GP::FileStorage m_storage;
    std::string m_sTargetPath;
    std::string m_sTempPath;
    std::string m_sError;
    // Holds the lock on the new file while it is ours.
    int m_nLockFd = -1;
    bool m_bActive = false;
};

} // namespace SaxSerializationHelper
