#pragma once
// What a writer gave a new file, for the drives whose driver cannot be
// trusted to keep it (HeldBytes::timesMayHideChange: FAT, exFAT, every drive
// through FUSE).
//
// A FUSE driver may drop a write or put it elsewhere in the file while every
// call reports success (fusefat misplaces a write over bytes already written
// in a file's partly filled last cluster), and the kernel's page cache may
// show the writer its own bytes long after (exfat-fuse, any driver mounted
// with kernel_cache). So a new file on such a drive is written once, from
// start to end, and what it is given is digested on its way in, in pieces of
// at most 64 KiB: what the file should hold is known from the writer's side
// alone, never read from the drive. Before the new file replaces the original
// it is flushed, its cached pages are dropped, and it is read back through an
// open of its own, which the driver answers from what it really holds; every
// piece and the size must be as given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class WrittenBytes {
public:
    // Notes nothing: for the drives whose driver is trusted.
    WrittenBytes() = default;
    // Notes what is appended when bNoting.
    explicit WrittenBytes(bool bNoting) : m_bNoting(bNoting) {}

    bool noting() const noexcept { return m_bNoting; }
    // The n bytes at p are about to be appended to the file.
    void append(const void* p, std::size_t n);
    // The size the file must have.
    std::uint64_t size() const noexcept { return m_uSize; }

    // Whether the file at sPath, flushed, with its cached pages dropped and
    // opened anew, holds what was appended; else sError says why, naming
    // sTarget (the file the new one is for). Always true when nothing was
    // noted.
    [[nodiscard]] bool readsBack(const std::string& sPath, const std::string& sTarget, std::string& sError) const;

private:
    struct Piece {
        std::uint32_t uSize;
        std::size_t uDigest;
    };
    // In file order, one after the other from byte 0.
    std::vector<Piece> m_vecPieces;
    std::uint64_t m_uSize = 0;
    bool m_bNoting = false;
};
