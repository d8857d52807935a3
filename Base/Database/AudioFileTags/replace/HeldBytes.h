#pragma once
// The bytes of an audio file that a write takes from it, as its writer read
// them, for the drives whose file times cannot show a change.
//
// Before a rename over a file, or a write into it in place, the file must be
// the one read and unchanged since: device, inode, size and times
// (fileio::sameFileState). A drive formatted FAT keeps modification times to
// two seconds and has no change time, so a tagger that edits a file in place
// without changing its size shortly after the read leaves its state as it
// was; a FUSE driver gives whatever times it keeps (fusefat never moves
// them). On such a drive every byte the new file takes from the original
// is read again just before the rename, from the drive (on a FUSE drive past
// the pages cached under the name's spelling, fileio::openRegularFile), and
// compared with what the writer took: the bytes it replaces (the tag
// region, and what it made the new tags from) as it read them, the bytes it
// copies (the audio, as a gain tool may edit it in place, and the other
// chunks, boxes and tags) as it copied them.
// A file whose bytes differ is left as the other program left it. Only their
// digest is kept. The same holds for a file left as it is: the bytes its
// writer compared with what it would write must still be there when the file
// is reported done.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class HeldBytes {
public:
    // Notes every region it is given.
    HeldBytes() = default;
    // Notes the regions it is given only when the drive of the open file
    // needs them (timesMayHideChange); elsewhere it stays empty.
    [[nodiscard]] static HeldBytes forDriveOf(int nFd);

    // Whether the drive of the open file may keep a file's times still while
    // it changes. Decided from the file system's type alone, one question
    // per write (per drive and batch with the overloads below): FAT (the
    // kernel's msdos and vfat drivers), exFAT (no change time either, and
    // modification times to 10 ms), and every drive through FUSE, whose
    // driver (fusefat, exfat-fuse, NTFS-3G, a network file system) the
    // descriptor does not tell and whose times are what that driver says;
    // telling them apart would mean reading the mount table.
    // A drive whose type cannot be asked counts as such a drive too: the
    // comparison costs a read of the tag region, a lost edit far more.
    [[nodiscard]] static bool timesMayHideChange(int nFd);
    // The same for an open file of the device number uDrive (its st_dev):
    // the open batch answers for a drive it holds a descriptor on, asking
    // each such drive once (ReplaceBatch::timesMayHideChangeOn).
    [[nodiscard]] static HeldBytes forDriveOf(int nFd, dev_t uDrive);
    [[nodiscard]] static bool timesMayHideChange(int nFd, dev_t uDrive);

    // Whether note() keeps what it is given.
    bool noting() const noexcept { return m_bNoting; }
    // Notes the n bytes at p as the file held them at uAt.
    void note(std::uint64_t uAt, const void* p, std::size_t n);
    bool empty() const noexcept { return m_vecRegions.empty(); }
    std::uint64_t size() const noexcept;

    // Whether the file open at nFd still holds every region noted; else
    // sError says that sPath was changed (or could not be read).
    [[nodiscard]] bool stillHeldBy(int nFd, const std::string& sPath, std::string& sError) const;

private:
    struct Region {
        std::uint64_t uAt;
        std::uint64_t uSize;
        std::size_t uDigest;
    };
    std::vector<Region> m_vecRegions;
    bool m_bNoting = true;
};
