/*
 * Opens a track's audio file read-only and serves reads at given offsets, each checked against the
 * size found at open and recorded with tagread. When a replacement of the file is still pending,
 * open settles it and reopens the name, so every later read and the saved state describe the new
 * file. Reads the drive fails leave their first reason in a per-thread slot that takeReadError
 * empties. sameFileBytes compares two open files piece by piece. Tag errors are printed to
 * standard error, or appended to the innermost TagErrorCollector open on the thread.
 */
#include "Base/Database/AudioFileTags/AudioFileInput.h"

#include "Base/Database/AudioFileTags/TagReadRecord.h"
#include "Base/Database/AudioFileTags/replace/FileIO.h"
#include "Base/Database/AudioFileTags/replace/ReplaceBatch.h"
#include "Base/Database/AudioFileTags/replace/ReplaceFolders.h"

#include "Base/Database/ContentEntryTrack.h"
#include "Base/Database/PrimaryKeyManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

// Buffer size for sameFileBytes (1 MiB): a comparison of any length holds at most two buffers of
// this size.
constexpr std::size_t kComparePiece = 1u << 20;

// The first read of this thread that the drive failed since it was taken.
thread_local std::string t_sReadError;

// pread may return fewer bytes than asked, so the loop keeps going until all n bytes are in,
// retrying reads interrupted by a signal.
bool preadAll(int fd, void* pOut, std::size_t n, std::uint64_t uOffset)
{
    unsigned char* p = static_cast<unsigned char*>(pOut);
    while (n > 0) {
        const ssize_t nDone = ::pread(fd, p, n, static_cast<off_t>(uOffset));
        if (nDone < 0 && errno == EINTR)
            continue;
        // Only the first failure is kept until takeReadError empties the slot; later failures do
        // not overwrite it.
        if (nDone < 0 && t_sReadError.empty())
            t_sReadError = std::string("cannot read the file (") + std::strerror(errno) + ")";
        // A return of 0 means the file ended before n bytes: false, but no reason is recorded, so
        // a short file is not taken for a drive failure.
        if (nDone <= 0)
            return false;
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
        uOffset += static_cast<std::uint64_t>(nDone);
    }
    return true;
}

} // namespace

AudioFileInput::~AudioFileInput()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AudioFileInput::open(const std::string& sPath, std::string& sError)
{
    // The path is set before the open, so path() names the file in a report even when the open
    // fails.
    m_sPath = sPath;
    struct stat st;
    m_fd = fileio::openRegularFile(sPath, O_RDONLY, st, sError, fileio::DriveRead::eOncePerConversion);
    if (m_fd < 0)
        return false;
    // The file's replacement still waits in a batch: finish it and read the
    // new file.
    if (ReplaceBatch::settleBefore(st)) {
        ::close(m_fd);
        // st is filled again here, so the size and state saved below come from the replacement and
        // not from the file that was closed.
        m_fd = fileio::openRegularFile(sPath, O_RDONLY, st, sError, fileio::DriveRead::eOncePerConversion);
        if (m_fd < 0)
            return false;
    }
    // Every readAt checks its range against this size taken at open, not against the file's
    // current length.
    m_uSize = static_cast<std::uint64_t>(st.st_size);
    m_state = st;
    tagread::opened(m_sPath, m_fd, m_state);
    return true;
}

// The swap empties the per-thread slot, so the next failed read can record its reason; the result
// is empty when no read failed.
std::string AudioFileInput::takeReadError()
{
    std::string s;
    s.swap(t_sReadError);
    return s;
}

bool AudioFileInput::openTrackFile(const ContentEntryTrack* pTrack, std::string& sError)
{
    // False with sError left empty, so a caller that reports only nonempty reasons stays silent
    // here.
    if (!pTrack || pTrack->getPrimaryKey().isNull())
        return false;
    const OM::GP::FileName& file = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(pTrack->getPrimaryKey());
    // Through the name the folder holds the file by, as every other look at
    // it.
    return open(ReplaceFolders::heldPath(file.getSystemPath(true)), sError);
}

// Bytes 0x12 0x34 0x56 0x78 make 0x12345678. The result is false as well when fewer than four
// bytes remain at the offset.
bool AudioFileInput::hasU32BE(std::uint64_t uOffset, std::uint32_t uValue) const
{
    unsigned char bytes[4];
    return readAt(uOffset, bytes, sizeof(bytes)) &&
           ((std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
            bytes[3]) == uValue;
}

bool AudioFileInput::readAt(std::uint64_t uOffset, void* pOut, std::size_t n) const
{
    // The offset is tested first so that m_uSize - uOffset cannot wrap. With size 100, offset 96
    // and n 8: 8 > 4, so false without any read and with no reason recorded.
    if (m_fd < 0 || uOffset > m_uSize || n > m_uSize - uOffset || !preadAll(m_fd, pOut, n, uOffset))
        return false;
    // Only reads that succeed are passed to tagread.
    tagread::noteRead(m_fd, uOffset, pOut, n);
    return true;
}

bool AudioFileInput::readAt(std::uint64_t uOffset, std::uint64_t n, std::vector<unsigned char>& out,
                            std::uint64_t uMax) const
{
    if (m_fd < 0 || uOffset > m_uSize || n > m_uSize - uOffset || n > uMax)
        return false;
    // The vector grows only after the checks, so a bad length from a header cannot allocate more
    // than uMax. With n 0, no read is made, but the empty read is still noted.
    out.resize(static_cast<std::size_t>(n));
    if (n > 0 && !preadAll(m_fd, out.data(), out.size(), uOffset))
        return false;
    tagread::noteRead(m_fd, uOffset, out.data(), out.size());
    return true;
}

// n 0 gives true at once. With n 2.5 MiB, three pieces of 1, 1 and 0.5 MiB are compared, stopping
// at the first piece that differs or that cannot be read in full.
bool sameFileBytes(int fdA, std::uint64_t uOffsetA, int fdB, std::uint64_t uOffsetB, std::uint64_t n)
{
    std::vector<unsigned char> a(static_cast<std::size_t>(std::min<std::uint64_t>(n, kComparePiece)));
    std::vector<unsigned char> b(a.size());
    while (n > 0) {
        const std::size_t uPiece = static_cast<std::size_t>(std::min<std::uint64_t>(n, a.size()));
        if (!preadAll(fdA, a.data(), uPiece, uOffsetA) || !preadAll(fdB, b.data(), uPiece, uOffsetB))
            return false;
        if (std::memcmp(a.data(), b.data(), uPiece) != 0)
            return false;
        uOffsetA += uPiece;
        uOffsetB += uPiece;
        n -= uPiece;
    }
    return true;
}

namespace {

// The innermost collector on this thread; each collector keeps the one it hides and restores it
// when destroyed.
thread_local TagErrorCollector* t_pCollector = nullptr;

} // namespace

std::string tagFileErrorLine(const char* pAction, const std::string& sPath, const std::string& sReason)
{
    return std::string("error: can not ") + pAction + " tags of [" + sPath + "]: " + sReason + "\n";
}

void reportTagFileError(const char* pAction, const std::string& sPath, const std::string& sReason)
{
    if (t_pCollector) {
        t_pCollector->m_sLines += tagFileErrorLine(pAction, sPath, sReason);
        return;
    }
    // Outside a collector, pending batch replacements are settled before the line is printed.
    ReplaceBatch::settleAll();
    std::cerr << tagFileErrorLine(pAction, sPath, sReason) << std::flush;
}

namespace {

bool failTagFile(const char* pAction, const ContentEntryTrack& track, const std::string& sPath,
                 const std::string& sReason)
{
    // A given path wins. An empty one falls back to the track's key, and with a null key nothing
    // is reported, though the result is still false.
    if (!sPath.empty()) {
        reportTagFileError(pAction, sPath, sReason);
    } else if (!track.getPrimaryKey().isNull()) {
        const OM::GP::FileName& file = PrimaryKeyManager::getInstance()->getFileNameFromPrimaryKey(track.getPrimaryKey());
        reportTagFileError(pAction, file.getSystemPath(false), sReason);
    }
    return false;
}

} // namespace

bool failTagWrite(const ContentEntryTrack& track, const std::string& sPath, const std::string& sReason)
{
    return failTagFile("write", track, sPath, sReason);
}

bool failTagRead(const ContentEntryTrack& track, const std::string& sPath, const std::string& sReason)
{
    return failTagFile("read", track, sPath, sReason);
}

// Collectors must end in the reverse order they were made on a thread, because each destructor
// restores the one its constructor found.
TagErrorCollector::TagErrorCollector() : m_pOuter(t_pCollector)
{
    t_pCollector = this;
}

TagErrorCollector::~TagErrorCollector()
{
    t_pCollector = m_pOuter;
}

// The swap leaves the collector empty, so a second take returns only lines added since.
std::string TagErrorCollector::take()
{
    std::string s;
    s.swap(m_sLines);
    return s;
}
