/*
 * Keeps a digest for each piece of at most 64 KiB of what is appended to a new file, and later
 * checks what the drive holds against those digests. append() splits every call into pieces in
 * file order and adds their sizes to the expected total. readsBack() opens the file anew, flushes
 * it, drops its cached pages and compares first the size, then every piece, reading spans of whole
 * pieces. Both do nothing when the object was made without noting.
 */
#include "Base/Database/AudioFileTags/replace/WrittenBytes.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The largest piece one digest covers: an append of 150 KiB is noted as pieces of 64, 64 and 22
// KiB.
constexpr std::size_t kPiece = 64u << 10;
// Pieces read back together: one read of the driver answers many.
constexpr std::size_t kReadSpan = 1u << 20;

} // namespace

void WrittenBytes::append(const void* p, std::size_t n)
{
    if (!m_bNoting)
        return;
    const auto* pBytes = static_cast<const unsigned char*>(p);
    // Pieces are never merged across calls: a 10-byte append after a 100-byte one makes its own
    // 10-byte piece, in the order the bytes reach the file.
    while (n > 0) {
        const std::size_t uStep = std::min(n, kPiece);
        m_vecPieces.push_back(Piece{static_cast<std::uint32_t>(uStep), fileio::digestOf(pBytes, uStep)});
        m_uSize += uStep;
        pBytes += uStep;
        n -= uStep;
    }
}

bool WrittenBytes::readsBack(const std::string& sPath, const std::string& sTarget, std::string& sError) const
{
    if (!m_bNoting)
        return true;
    const std::string sCannot = sTarget + " could not be written as intended: ";
    struct stat st;
    std::string sOpenError;
    const int nFd = fileio::openRegularFile(sPath, O_RDONLY, st, sOpenError);
    if (nFd < 0) {
        sError = sCannot + sOpenError + ": " + sPath;
        return false;
    }
    // What the drive holds, not what the page cache kept of the writes: the
    // file is flushed first (clean pages only can be dropped), and a driver
    // that keeps the cache across opens is then asked for every byte.
    if (::fsync(nFd) != 0) {
        const int nErr = errno;
        fileio::noteWriteError(nErr);
        sError = sCannot + "its new file cannot be flushed (" + std::strerror(nErr) + ")";
        ::close(nFd);
        return false;
    }
    (void)::posix_fadvise(nFd, 0, 0, POSIX_FADV_DONTNEED);
    // A size that differs fails at once; bSame then stays false, so the loop below reads nothing.
    bool bSame = static_cast<std::uint64_t>(st.st_size) == m_uSize;
    if (!bSame)
        sError = sCannot + "the drive holds " + std::to_string(st.st_size) + " bytes of its new file, not the " +
                 std::to_string(m_uSize) + " written";
    std::vector<unsigned char> buffer;
    std::uint64_t uStart = 0;
    // Each pass reads whole pieces together, up to 1 MiB: with 64 KiB pieces that is 16 per read.
    // A piece is never larger than kReadSpan, so every span takes at least one piece and the loop
    // moves on.
    for (auto it = m_vecPieces.begin(); bSame && it != m_vecPieces.end();) {
        auto last = it;
        std::size_t uSpan = 0;
        for (; last != m_vecPieces.end() && uSpan + last->uSize <= kReadSpan; ++last)
            uSpan += last->uSize;
        buffer.resize(uSpan);
        std::size_t uRead = 0;
        if (!fileio::preadAll(nFd, buffer.data(), buffer.size(), static_cast<off_t>(uStart), uRead)) {
            sError = sCannot + "its new file cannot be read back (" + std::strerror(errno) + ")";
            bSame = false;
            break;
        }
        std::size_t uOffset = 0;
        for (; it != last; uOffset += it->uSize, ++it) {
            // preadAll may read fewer bytes than asked; a piece that lies past what came back is
            // reported as a short read, naming how far the file reached.
            if (uRead < uOffset + it->uSize) {
                sError = sCannot + "its new file reads back short, " + std::to_string(uStart + uRead) + " of " +
                         std::to_string(m_uSize) + " bytes";
                bSame = false;
                break;
            }
            if (fileio::digestOf(buffer.data() + uOffset, it->uSize) != it->uDigest) {
                sError = sCannot + "the drive gives back other bytes than were written at byte " +
                         std::to_string(uStart + uOffset) + " of its new file";
                bSame = false;
                break;
            }
        }
        // The next span begins right after this one, so uStart stays the file offset of the piece
        // the iterator `it` points at.
        uStart += uSpan;
    }
    ::close(nFd);
    return bSame;
}
