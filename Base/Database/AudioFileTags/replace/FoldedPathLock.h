#pragma once
// Who holds the new files of a file on a FUSE drive, whatever the spelling
// of its folders.
//
// A new file is locked (flock) through the path it was made under. A FUSE
// driver of a drive whose names fold gives each spelling of a path a node of
// its own, and a lock taken through one is not seen through another: when a
// folder is renamed to other letters while a run goes on, the run keeps its
// spelling and a run started since learns the new one, and the second would
// take the first's locked new file for a stale one. So on a FUSE drive the
// replacement of a file also holds a lock that every spelling meets: a read
// lock (an open file description's, F_OFD_SETLK) on one byte of the drive's
// top folder, which both spellings reach as one node, at an offset made from
// the file's path below the top, folded as exFAT folds names
// (DriveNameCase.h). It is taken before the new file is made and given up
// once the new file is renamed or removed; a clean-up removes none of a
// file's stale new files while another process holds its byte. Two paths
// whose offsets meet only make a clean-up leave a stale file for a later run.
//
// On any other drive, or where the drive refuses the lock, nothing is held
// and nothing is refused: the flock of the new file is enough there.
// Used under the process-wide tag lock, like the writers.

#include <cstdint>
#include <string>

class FoldedPathLock {
public:
    FoldedPathLock() = default;
    ~FoldedPathLock();
    FoldedPathLock(FoldedPathLock&& other) noexcept;
    FoldedPathLock& operator=(FoldedPathLock&& other) noexcept;
    FoldedPathLock(const FoldedPathLock&) = delete;
    FoldedPathLock& operator=(const FoldedPathLock&) = delete;

    // Holds the byte of the file sName in the folder sDir, on a FUSE drive;
    // elsewhere an empty lock.
    [[nodiscard]] static FoldedPathLock hold(const std::string& sDir, const std::string& sName);
    // Whether another process holds the byte of that file (false off FUSE).
    [[nodiscard]] static bool heldElsewhere(const std::string& sDir, const std::string& sName);
    // Gives the byte up (once this process holds it no more).
    void release() noexcept;
    bool holds() const noexcept { return m_nDrive >= 0; }

    // Forgets the folders learnt and closes the top folders no lock holds.
    static void forget();

private:
    int m_nDrive = -1;
    std::uint64_t m_uKey = 0;
};
