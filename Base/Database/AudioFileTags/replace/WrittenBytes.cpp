#include "Base/Database/AudioFileTags/replace/WrittenBytes.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::uint64_t kPiece = 64u << 10;
// Pieces read back together: one read of the driver answers many.
constexpr std::uint64_t kReadSpan = 1u << 20;

const unsigned char s_zeros[kPiece] = {};

} // namespace

void WrittenBytes::noteBytes(std::uint64_t uAt, const unsigned char* p, std::size_t n)
{
    while (n > 0) {
        const std::size_t uStep = static_cast<std::size_t>(std::min<std::uint64_t>(n, kPiece));
        m_mapPieces[uAt] = Piece{uStep, fileio::digestOf(p, uStep)};
        uAt += uStep;
        p += uStep;
        n -= uStep;
    }
}

void WrittenBytes::noteFromFile(std::uint64_t uAt, std::uint64_t uEnd)
{
    if (uEnd <= uAt)
        return;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(uEnd - uAt));
    std::size_t uRead = 0;
    if (!fileio::preadAll(m_nFd, bytes.data(), bytes.size(), static_cast<off_t>(uAt), uRead) ||
        uRead != bytes.size()) {
        m_bLost = true;
        return;
    }
    noteBytes(uAt, bytes.data(), bytes.size());
}

void WrittenBytes::splitAt(std::uint64_t uAt)
{
    auto it = m_mapPieces.upper_bound(uAt);
    if (it == m_mapPieces.begin())
        return;
    --it;
    const std::uint64_t uBegin = it->first;
    const std::uint64_t uEnd = uBegin + it->second.uSize;
    if (uBegin == uAt || uEnd <= uAt)
        return;
    // Only the digest of the whole piece is known: both parts are read again.
    m_mapPieces.erase(it);
    noteFromFile(uBegin, uAt);
    noteFromFile(uAt, uEnd);
}

void WrittenBytes::forget(std::uint64_t uAt, std::uint64_t uEnd)
{
    if (uEnd <= uAt)
        return;
    splitAt(uAt);
    splitAt(uEnd);
    m_mapPieces.erase(m_mapPieces.lower_bound(uAt), m_mapPieces.lower_bound(uEnd));
}

void WrittenBytes::willWrite(std::uint64_t uAt, const void* p, std::size_t n)
{
    if (!m_bNoting || n == 0)
        return;
    forget(uAt, uAt + n);
    // A write past the end leaves zero bytes before it.
    if (uAt > m_uSize)
        willResize(uAt);
    noteBytes(uAt, static_cast<const unsigned char*>(p), n);
    m_uSize = std::max(m_uSize, uAt + n);
}

void WrittenBytes::willMoveTail(std::uint64_t uFrom, std::uint64_t uTo)
{
    if (!m_bNoting || uFrom > m_uSize || uFrom == uTo)
        return;
    const std::uint64_t uCount = m_uSize - uFrom;
    splitAt(uFrom);
    // Moved down, the tail covers what stood between; moved up, it leaves
    // there bytes that are not noted (the caller writes over them).
    if (uTo < uFrom)
        forget(uTo, uFrom);
    std::vector<std::pair<std::uint64_t, Piece>> tail(m_mapPieces.lower_bound(uFrom), m_mapPieces.end());
    m_mapPieces.erase(m_mapPieces.lower_bound(uFrom), m_mapPieces.end());
    for (const auto& piece : tail)
        m_mapPieces.emplace(piece.first - uFrom + uTo, piece.second);
    m_uSize = uTo + uCount;
}

void WrittenBytes::willResize(std::uint64_t uSize)
{
    if (!m_bNoting)
        return;
    if (uSize < m_uSize)
        forget(uSize, m_uSize);
    for (std::uint64_t uAt = m_uSize; uAt < uSize;) {
        const std::uint64_t uStep = std::min(uSize - uAt, kPiece);
        noteBytes(uAt, s_zeros, static_cast<std::size_t>(uStep));
        uAt += uStep;
    }
    m_uSize = uSize;
}

bool WrittenBytes::readsBack(const std::string& sPath, const std::string& sTarget, std::string& sError) const
{
    if (!m_bNoting)
        return true;
    const std::string sCannot = sTarget + " could not be written as intended: ";
    if (m_bLost) {
        sError = sCannot + "its new file could not be read while it was written";
        return false;
    }
    // A new open: the driver answers it from what it holds, not from what
    // the writer's descriptor left in the page cache.
    struct stat st;
    std::string sOpenError;
    const int nFd = fileio::openRegularFile(sPath, O_RDONLY, st, sOpenError);
    if (nFd < 0) {
        sError = sCannot + sOpenError + ": " + sPath;
        return false;
    }
    bool bSame = static_cast<std::uint64_t>(st.st_size) == m_uSize;
    if (!bSame)
        sError = sCannot + "the drive holds " + std::to_string(st.st_size) + " bytes of its new file, not the " +
                 std::to_string(m_uSize) + " written";
    std::vector<unsigned char> buffer;
    for (auto it = m_mapPieces.begin(); bSame && it != m_mapPieces.end();) {
        // The pieces that follow each other closely, read at once.
        const std::uint64_t uStart = it->first;
        auto last = it;
        std::uint64_t uEnd = uStart + it->second.uSize;
        for (++last; last != m_mapPieces.end() && last->first == uEnd &&
                     uEnd + last->second.uSize - uStart <= kReadSpan;
             ++last)
            uEnd += last->second.uSize;
        buffer.resize(static_cast<std::size_t>(uEnd - uStart));
        std::size_t uRead = 0;
        if (!fileio::preadAll(nFd, buffer.data(), buffer.size(), static_cast<off_t>(uStart), uRead)) {
            sError = sCannot + "its new file cannot be read back (" + std::strerror(errno) + ")";
            bSame = false;
            break;
        }
        for (; it != last; ++it) {
            const std::size_t uOffset = static_cast<std::size_t>(it->first - uStart);
            if (uRead < uOffset + it->second.uSize) {
                sError = sCannot + "its new file reads back short, " + std::to_string(uStart + uRead) + " of " +
                         std::to_string(m_uSize) + " bytes";
                bSame = false;
                break;
            }
            if (fileio::digestOf(buffer.data() + uOffset, static_cast<std::size_t>(it->second.uSize)) !=
                it->second.uDigest) {
                sError = sCannot + "the drive gives back other bytes than were written at byte " +
                         std::to_string(it->first) + " of its new file";
                bSame = false;
                break;
            }
        }
    }
    ::close(nFd);
    return bSame;
}
