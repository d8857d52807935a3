/*
 * Models the new file as an ordered map of pieces keyed by their offset in it. Each piece is
 * either a run of the original or bytes written, and the map starts as one run covering the whole
 * original. Writes, inserts, removals and truncation split pieces at the edges of a change and
 * renumber the pieces behind it when its size changes. Reads walk the pieces and fetch runs of the
 * original through a 64 KiB window. writeInto() streams the pieces in order to the replacement,
 * then declares the original's bytes that no run carries as expected.
 */
#include "Base/Database/AudioFileTags/NewFileStream.h"

#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/SafeFileReplace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr std::size_t kWindow = 64 * 1024;
// Runs of the original at least this long are copied on their own (inside
// the kernel where the drive allows); shorter ones, and the bytes written,
// are gathered into blocks of kOutBlock.
constexpr std::uint64_t kOwnCopy = 64 * 1024;
constexpr std::size_t kOutBlock = 1 << 20;

} // namespace

NewFileStream::NewFileStream(int nSourceFd, std::uint64_t uSize, std::string sName)
    : m_nSource(nSourceFd), m_uSourceSize(uSize), m_sName(std::move(sName)), m_uLength(uSize)
{
    if (uSize > 0)
        m_mapPieces.emplace(0, Piece{uSize, std::string(), 0});
}

bool NewFileStream::fail(const std::string& sWhat)
{
    if (m_sError.empty())
        m_sError = sWhat;
    return false;
}

bool NewFileStream::readSource(std::uint64_t uAt, char* p, std::size_t n)
{
    if (n == 0)
        return true;
    // Served from the window when all of [uAt, uAt+n) lies inside it; the checks are written as
    // subtractions so uAt + n is never formed.
    if (uAt >= m_uWindowAt && uAt - m_uWindowAt <= m_uWindowSize && n <= m_uWindowSize - (uAt - m_uWindowAt)) {
        std::memcpy(p, m_window.data() + (uAt - m_uWindowAt), n);
        return true;
    }
    std::size_t uRead = 0;
    // A read of at least half the window goes straight into the caller's buffer. A smaller one
    // refills the window from uAt, so later small reads nearby are served from the copy above.
    if (n >= kWindow / 2) {
        if (!fileio::preadAll(m_nSource, p, n, static_cast<off_t>(uAt), uRead))
            return fail("cannot read " + m_sName + " (" + std::strerror(errno) + ")");
    } else {
        m_window.resize(kWindow);
        m_uWindowSize = 0;
        // The window is cut at the original's end, but at least n bytes are asked for. For
        // example, with a 100000-byte original and uAt 90000, 10000 bytes are read; a read past
        // the end comes back short and is reported below.
        const std::size_t uWant = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, m_uSourceSize - uAt));
        if (!fileio::preadAll(m_nSource, m_window.data(), std::max(uWant, n), static_cast<off_t>(uAt), uRead))
            return fail("cannot read " + m_sName + " (" + std::strerror(errno) + ")");
        m_uWindowAt = uAt;
        m_uWindowSize = uRead;
        std::memcpy(p, m_window.data(), std::min(uRead, n));
    }
    // A short read means the original ended before the size the stream was made with; the message
    // names where it ended.
    if (uRead < n)
        return fail(m_sName + " ended at " + std::to_string(uAt + uRead) + " bytes while its new file was made, not " +
                    std::to_string(m_uSourceSize));
    return true;
}

TagLib::ByteVector NewFileStream::readBlock(unsigned long length)
{
    if (failed() || length == 0 || m_uPos >= m_uLength)
        return TagLib::ByteVector();
    const std::uint64_t uCount = std::min<std::uint64_t>(length, m_uLength - m_uPos);
    TagLib::ByteVector out(static_cast<unsigned int>(uCount), '\0');
    // Holds m_uPos, because the pieces cover [0, m_uLength) from offset 0 and m_uPos < m_uLength
    // was checked above.
    auto it = std::prev(m_mapPieces.upper_bound(m_uPos));
    std::uint64_t uDone = 0;
    while (uDone < uCount) {
        // Only the first piece is entered in its middle; uInside is 0 for every later one.
        const std::uint64_t uInside = m_uPos + uDone - it->first;
        const std::size_t uTake =
            static_cast<std::size_t>(std::min(it->second.uSize - uInside, uCount - uDone));
        char* pOut = out.data() + uDone;
        if (!it->second.isSource())
            std::memcpy(pOut, it->second.bytes.data() + uInside, uTake);
        else if (!readSource(it->second.uSourceAt + uInside, pOut, uTake))
            return TagLib::ByteVector();
        uDone += uTake;
        ++it;
    }
    m_uPos += uCount;
    return out;
}

void NewFileStream::splitAt(std::uint64_t uAt)
{
    // A piece always begins at 0, and nothing lies at or past the end, so neither needs a split.
    if (uAt == 0 || uAt >= m_uLength)
        return;
    auto it = std::prev(m_mapPieces.upper_bound(uAt));
    if (it->first == uAt)
        return;
    Piece& head = it->second;
    const std::uint64_t uInside = uAt - it->first;
    // For example, a 100-byte run taken from source offset 500, split at 30, leaves a head of 30
    // bytes at 500 and a tail of 70 bytes from 530, keyed at 30.
    Piece tail{head.uSize - uInside, std::string(), 0};
    if (head.isSource()) {
        tail.uSourceAt = head.uSourceAt + uInside;
    } else {
        tail.bytes = head.bytes.substr(static_cast<std::size_t>(uInside));
        head.bytes.resize(static_cast<std::size_t>(uInside));
    }
    head.uSize = uInside;
    m_mapPieces.emplace_hint(std::next(it), uAt, std::move(tail));
}

void NewFileStream::replaceRange(std::uint64_t uAt, std::uint64_t uOld, const char* p, std::size_t n)
{
    // The callers first extend or check so that uAt is never past the end; uOld is then cut to
    // what lies behind uAt, so a write at the end appends.
    uOld = std::min(uOld, m_uLength - uAt);
    splitAt(uAt);
    splitAt(uAt + uOld);
    // After both splits, pieces begin exactly at uAt and at uAt+uOld, so the range is made of
    // whole pieces; last is the first piece behind it.
    auto last = m_mapPieces.lower_bound(uAt + uOld);
    // The pieces behind the range are moved into a separate map first, so a shifted key cannot
    // collide with one not yet moved. For example, replacing 10 bytes at 100 by 4 moves the piece
    // at 110 to 104.
    if (n != uOld) {
        // Everything behind moves with the change.
        std::map<std::uint64_t, Piece> moved;
        while (last != m_mapPieces.end()) {
            auto node = m_mapPieces.extract(last++);
            node.key() = node.key() - uOld + n;
            moved.insert(std::move(node));
        }
        last = m_mapPieces.end();
        m_mapPieces.erase(m_mapPieces.lower_bound(uAt), last);
        m_mapPieces.merge(moved);
    } else {
        m_mapPieces.erase(m_mapPieces.lower_bound(uAt), last);
    }
    // A removal adds no piece: an empty piece would read as a run of the original, since
    // isSource() tests for empty bytes.
    if (n > 0)
        m_mapPieces.emplace(uAt, Piece{n, std::string(p, n), 0});
    m_uLength = m_uLength - uOld + n;
}

void NewFileStream::extendTo(std::uint64_t uLength)
{
    if (uLength <= m_uLength)
        return;
    const std::uint64_t uGrow = uLength - m_uLength;
    // The gap is held as written zero bytes, not as a run of the original.
    m_mapPieces.emplace(m_uLength, Piece{uGrow, std::string(static_cast<std::size_t>(uGrow), '\0'), 0});
    m_uLength = uLength;
}

void NewFileStream::writeBlock(const TagLib::ByteVector& data)
{
    if (failed() || data.isEmpty())
        return;
    // A position seeked past the end is filled with zeros first, as writing past a file's end
    // would do.
    extendTo(m_uPos);
    replaceRange(m_uPos, data.size(), data.data(), data.size());
    m_uPos += data.size();
}

void NewFileStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (failed())
        return;
    extendTo(start);
    replaceRange(start, replace, data.data(), data.size());
    m_uPos = start + data.size();
}

void NewFileStream::removeBlock(unsigned long start, unsigned long length)
{
    if (failed() || length == 0 || start >= m_uLength)
        return;
    replaceRange(start, length, nullptr, 0);
}

void NewFileStream::seek(long offset, Position p)
{
    long nBase = 0;
    if (p == Current)
        nBase = static_cast<long>(m_uPos);
    else if (p == End)
        nBase = static_cast<long>(m_uLength);
    // The library seeks before the start when it probes short files; as
    // with its own stream, that is no error.
    if (nBase + offset >= 0)
        m_uPos = static_cast<std::uint64_t>(nBase + offset);
}

void NewFileStream::truncate(long length)
{
    if (failed() || length < 0)
        return;
    const auto uLength = static_cast<std::uint64_t>(length);
    if (uLength >= m_uLength) {
        extendTo(uLength);
        return;
    }
    // Split at the new length so the piece crossing it keeps its head, then drop every piece from
    // there on.
    splitAt(uLength);
    m_mapPieces.erase(m_mapPieces.lower_bound(uLength), m_mapPieces.end());
    m_uLength = uLength;
}

bool NewFileStream::writeInto(SafeFileReplace& replace, const CopyOriginal& copy)
{
    if (failed())
        return false;
    std::vector<char> out;
    out.reserve(kOutBlock);
    const auto flush = [&] {
        const bool bOk = out.empty() || replace.write(out.data(), out.size());
        out.clear();
        return bOk;
    };
    // The runs of the original the new file takes, [begin, end).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    for (const auto& [uAt, piece] : m_mapPieces) {
        // Every run of the original is noted, whichever branch writes it, so the gaps between runs
        // can be found afterwards.
        if (piece.isSource())
            kept.emplace_back(piece.uSourceAt, piece.uSourceAt + piece.uSize);
        if (piece.isSource() && piece.uSize >= kOwnCopy) {
            // Staged bytes are flushed before the copy so the new file's bytes stay in map order.
            if (!flush() || !copy(piece.uSourceAt, piece.uSize))
                return false;
            continue;
        }
        const std::size_t uSize = static_cast<std::size_t>(piece.uSize);
        if (out.size() + uSize > kOutBlock && !flush())
            return false;
        // Only written pieces get here at this size, since runs of the original this long took the
        // copy branch above.
        if (uSize >= kOutBlock) {
            if (!replace.write(piece.bytes.data(), uSize))
                return false;
            continue;
        }
        const std::size_t uOld = out.size();
        if (!piece.isSource()) {
            out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
            continue;
        }
        out.resize(uOld + uSize);
        if (!readSource(piece.uSourceAt, out.data() + uOld, uSize))
            return false;
        // The bytes read for a short run are declared to the replacement as what the original
        // holds at uSourceAt.
        replace.expectHeld(piece.uSourceAt, out.data() + uOld, uSize);
    }
    if (!flush())
        return false;
    // What the changes dropped of the original, the library read to make
    // them (an old tag, the sizes it adjusted).
    std::sort(kept.begin(), kept.end());
    std::uint64_t uAt = 0;
    // Sorting by start lets one pass find each stretch of the original that no run covers; uAt
    // keeps the furthest end seen so overlapping runs count once. For example, runs [0,100) and
    // [300,400) of a 500-byte original declare [100,300) and [400,500).
    for (const auto& [uBegin, uEnd] : kept) {
        if (uBegin > uAt && !replace.expectHeldFrom(m_nSource, uAt, uBegin - uAt))
            return false;
        uAt = std::max(uAt, uEnd);
    }
    return uAt >= m_uSourceSize || replace.expectHeldFrom(m_nSource, uAt, m_uSourceSize - uAt);
}
