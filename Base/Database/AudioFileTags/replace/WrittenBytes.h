#pragma once
// What a writer put into a new file, for the drives whose driver cannot be
// trusted to keep it (HeldBytes::timesMayHideChange: FAT, exFAT, every drive
// through FUSE).
//
// A FUSE driver may drop a write or put it elsewhere in the file (fusefat
// does, on a drive of 4 KiB clusters) while every call reports success, and
// the kernel's page cache shows the writer its own bytes. So every byte the
// new file is given is digested on its way in, in pieces of at most 64 KiB by
// where they stand in the file; a later write over a piece, a move of the
// file's tail (a tag library that makes room in the middle) or a cut follows
// the pieces, and the bytes a partly overwritten piece keeps are digested
// again from the file. Before the new file replaces the original it is read
// back through an open of its own, which the driver answers from what it
// really holds, and every piece and the size must be as written.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class WrittenBytes {
public:
    // Notes nothing: for the drives whose driver is trusted.
    WrittenBytes() = default;
    // Notes what is written into the file open at nFd (read again, where a
    // write covers a piece in part), which is empty.
    explicit WrittenBytes(int nFd) : m_nFd(nFd), m_bNoting(true) {}

    bool noting() const noexcept { return m_bNoting; }
    // The n bytes at p are about to be written at uAt.
    void willWrite(std::uint64_t uAt, const void* p, std::size_t n);
    // The bytes from uFrom to the end are about to be moved to start at uTo,
    // the file then ending after them (a tag library's insertion or removal).
    void willMoveTail(std::uint64_t uFrom, std::uint64_t uTo);
    // The file is about to be cut (or lengthened with zero bytes) to uSize.
    void willResize(std::uint64_t uSize);
    // The size the file must have.
    std::uint64_t size() const noexcept { return m_uSize; }

    // Whether the file at sPath, opened anew, holds what was written; else
    // sError says why, naming sTarget (the file the new one is for). Always
    // true when nothing was noted.
    [[nodiscard]] bool readsBack(const std::string& sPath, const std::string& sTarget, std::string& sError) const;

private:
    struct Piece {
        std::uint64_t uSize;
        std::size_t uDigest;
    };
    // The bytes at uAt as they are now, noted again: what a piece cut at
    // uAt or uEnd keeps.
    void noteFromFile(std::uint64_t uAt, std::uint64_t uEnd);
    void noteBytes(std::uint64_t uAt, const unsigned char* p, std::size_t n);
    // Splits the piece that straddles uAt, so that a piece begins there.
    void splitAt(std::uint64_t uAt);
    // Forgets the pieces within [uAt, uEnd), splitting those that straddle
    // its ends.
    void forget(std::uint64_t uAt, std::uint64_t uEnd);

    // Pieces by where they stand in the file.
    std::map<std::uint64_t, Piece> m_mapPieces;
    std::uint64_t m_uSize = 0;
    int m_nFd = -1;
    bool m_bNoting = false;
    // A piece that could not be read again: the file cannot be checked.
    bool m_bLost = false;
};
